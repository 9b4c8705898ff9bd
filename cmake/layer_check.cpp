// The program of a layer check (cmake/layer_check.cmake): its whole point is the link.
int main() { return 0; }
