// The IPX transport. IPX fills the receive records and finishes sends on its own; the
// transport sees that only through the records' in-use flags, which it polls.
#include "lanhop/ipx_transport.hpp"

#include <array>
#include <atomic>
#include <cstring>

#include "ditalk/ditalk.hpp"
#include "machine/dos.hpp"

namespace {

constexpr T_byte8 IPX_INTERRUPT = 0x7A;
constexpr T_byte8 MULTIPLEX_INTERRUPT = 0x2F;
constexpr T_word16 IPX_DETECT = 0x7A00;
constexpr T_byte8 IPX_INSTALLED = 0xFF;

constexpr T_word16 IPX_OPEN_SOCKET = 0;
constexpr T_word16 IPX_CLOSE_SOCKET = 1;
constexpr T_word16 IPX_SEND_PACKET = 3;
constexpr T_word16 IPX_LISTEN_FOR_PACKET = 4;
constexpr T_word16 IPX_GET_INTERNET_ADDRESS = 9;

constexpr T_byte8 IPX_RECORD_NOT_POSTED = 0x1D;
constexpr T_word16 IPX_NO_CHECKSUM = 0xFFFF;
constexpr T_word32 IPX_SEQUENCE_BOUND = 0x7FFFFFFF;

struct T_internetAddress {
    T_byte8 network[4];
    T_byte8 node[IPX_NODE_SIZE];
};
static_assert(sizeof(T_internetAddress) == 10);

// IPX reaches these by far pointer, so they live in conventional memory.
pc::Conventional<std::array<T_ipxRecord, IPX_RECORD_COUNT>> G_ipxRecords;
pc::Conventional<T_internetAddress> G_internetAddress;

T_word16 G_socket = IPX_SOCKET;
T_word32 G_sendSequence = 0;
T_truth F_ipxStarted = FALSE;

// IPX completes records from its own thread: read the flag with acquire, so that a record
// seen finished is seen with its packet.
T_byte8 IRecordInUse(const T_ipxRecord& record) {
    return std::atomic_ref<T_byte8>(const_cast<T_byte8&>(record.ecb.inUse)).load(std::memory_order_acquire);
}

void ICallIpx(pc::Registers& registers) { pc::int86(IPX_INTERRUPT, registers); }

// Waits until IPX has finished with the record. IPX may need an interrupt to finish a
// send, so interrupts are let in while it waits.
void IWaitForRecord(const T_ipxRecord& record) {
    const bool interruptsWereEnabled = pc::interruptsEnabled();
    while (IRecordInUse(record) != 0) {
        pc::enable();
        pc::idle();
    }
    if (!interruptsWereEnabled) pc::disable();
}

void IPointAt(pc::Registers& registers, const void* p_target) {
    const pc::FarPtr address = pc::toFar(p_target);
    registers.es = address.segment;
    registers.si = address.offset;
}

void IPrepareFragment(T_ipxRecord& record) {
    record.ecb.socket = SwapWord(G_socket);
    record.ecb.fragmentCount = 1;
    record.ecb.fragmentAddress = pc::toFar(&record.header);
    record.ecb.fragmentSize = IPX_BUFFER_SIZE;
}

void IPrepareSendRecord(T_ipxRecord& record) {
    record = T_ipxRecord{};
    IPrepareFragment(record);
    std::memset(record.ecb.immediateAddress, 0xFF, IPX_NODE_SIZE);
    record.header.checksum = IPX_NO_CHECKSUM;
    std::memcpy(record.header.destinationNetwork, G_internetAddress->network, 4);
    std::memset(record.header.destinationNode, 0xFF, IPX_NODE_SIZE);
    record.header.destinationSocket = SwapWord(G_socket);
    std::memcpy(record.header.sourceNetwork, G_internetAddress->network, 4);
    std::memcpy(record.header.sourceNode, G_internetAddress->node, IPX_NODE_SIZE);
    record.header.sourceSocket = SwapWord(G_socket);
}

// A finished record whose sequence number is past the bound could never be chosen as the
// oldest, and IPX would never have it back: nine such packets would leave the station
// deaf. Such a packet is dropped and its record posted again.
void IRepostUnselectableRecords() {
    for (int index = 1; index < IPX_RECORD_COUNT; ++index) {
        T_ipxRecord& record = (*G_ipxRecords)[index];
        if (IRecordInUse(record) == 0 && record.sequence >= IPX_SEQUENCE_BOUND) ListenForPacket(&record);
    }
}

// The received record with the lowest sequence number, or 0 when none has finished.
int IFindOldestRecord() {
    T_word32 lowest = IPX_SEQUENCE_BOUND;
    int oldest = 0;
    for (int index = 1; index < IPX_RECORD_COUNT; ++index) {
        const T_ipxRecord& record = (*G_ipxRecords)[index];
        if (IRecordInUse(record) == 0 && record.sequence < lowest) {
            lowest = record.sequence;
            oldest = index;
        }
    }
    return oldest;
}

}  // namespace

T_word16 SwapWord(T_word16 value) { return static_cast<T_word16>((value << 8) | (value >> 8)); }

void NodeToText(const T_byte8* p_node, char* p_text) {
    static const char digits[] = "0123456789abcdef";
    for (int index = 0; index < IPX_NODE_SIZE; ++index) {
        p_text[2 * index] = digits[p_node[index] >> 4];
        p_text[2 * index + 1] = digits[p_node[index] & 0x0F];
    }
    p_text[2 * IPX_NODE_SIZE] = '\0';
}

T_word16 OpenSocket(T_word16 socket) {
    pc::Registers registers{};
    registers.al() = 0;  // short-lived: closed when the program ends
    registers.bx = IPX_OPEN_SOCKET;
    registers.dx = SwapWord(socket);
    ICallIpx(registers);
    if (registers.al() != 0) dos::printf("OpenSocket: 0x%x", registers.al());
    dos::printf("Opened socket 0x%04X\n", SwapWord(registers.dx));
    return SwapWord(registers.dx);
}

void CloseSocket(T_word16 socket) {
    pc::Registers registers{};
    registers.bx = IPX_CLOSE_SOCKET;
    registers.dx = SwapWord(socket);
    ICallIpx(registers);
}

void ListenForPacket(T_ipxRecord* p_record) {
    pc::Registers registers{};
    registers.bx = IPX_LISTEN_FOR_PACKET;
    IPointAt(registers, p_record);
    ICallIpx(registers);
    if (registers.al() != 0) dos::printf("ListenForPacket: 0x%x", registers.al());
}

T_byte8* GetInternetAddress() {
    pc::Registers registers{};
    registers.bx = IPX_GET_INTERNET_ADDRESS;
    IPointAt(registers, G_internetAddress.get());
    ICallIpx(registers);
    if (registers.al() != 0) dos::printf("Get inet addr: 0x%x", registers.al());
    char text[2 * IPX_NODE_SIZE + 1];
    NodeToText(G_internetAddress->node, text);
    dos::printf("Address: %s\n", text);
    return reinterpret_cast<T_byte8*>(G_internetAddress.get());
}

T_truth IPXStart() {
    pc::Registers registers{};
    registers.ax = IPX_DETECT;
    pc::int86(MULTIPLEX_INTERRUPT, registers);
    if (registers.al() != IPX_INSTALLED) {
        dos::printf("IPX not detected\n");
        return FALSE;
    }
    G_socket = OpenSocket(G_socket);
    GetInternetAddress();
    // A start after a stop: the last send may still be IPX's. (Closing the socket has
    // given the receive records back.)
    IWaitForRecord((*G_ipxRecords)[0]);
    G_ipxRecords->fill(T_ipxRecord{});
    for (int index = 1; index < IPX_RECORD_COUNT; ++index) {
        T_ipxRecord& record = (*G_ipxRecords)[index];
        record.ecb.inUse = IPX_RECORD_NOT_POSTED;
        IPrepareFragment(record);
        ListenForPacket(&record);
    }
    IPrepareSendRecord((*G_ipxRecords)[0]);
    F_ipxStarted = TRUE;
    return TRUE;
}

void IPXStop() {
    CloseSocket(G_socket);
    F_ipxStarted = FALSE;
}

T_truth IPXIsStarted() { return F_ipxStarted; }

T_truth GetPacket(T_byte8* p_data) {
    // A stopped transport has no packets: closing the socket finished every receive record
    // with its old packet still in it, and none may be handed out again.
    if (!F_ipxStarted) return FALSE;
    IRepostUnselectableRecords();
    const int oldest = IFindOldestRecord();
    if (oldest == 0) return FALSE;
    T_ipxRecord& record = (*G_ipxRecords)[oldest];
    if (record.ecb.completionCode != 0)
        dos::printf("GetPacket: ecb.ComletionCode = 0x%x", record.ecb.completionCode);
    // The game's bytes are what the sender put between the sequence number and the filler.
    // A length that does not fit the received buffer or the game's data area is no packet
    // of ours: it is dropped rather than copied past either. A packet without game bytes is
    // dropped too: the data area still holds the last frame, which must not be handed out
    // again as if it had just arrived.
    const T_word16 length = SwapWord(record.header.packetLength);
    const T_truth fits = length > IPX_PACKET_OVERHEAD && length <= IPX_BUFFER_SIZE &&
                         length - IPX_PACKET_OVERHEAD <= DIRECT_TALK_DATA_SIZE;
    if (fits) std::memcpy(p_data, record.data, length - IPX_PACKET_OVERHEAD);
    // Read before the record goes back to IPX, which may fill it again at once.
    const T_truth fromOtherStation =
        std::memcmp(record.header.sourceNode, G_internetAddress->node, IPX_NODE_SIZE) != 0 ? TRUE : FALSE;
    ListenForPacket(&record);
    return fits ? fromOtherStation : FALSE;
}

void SendPacket(const T_byte8* p_data, T_byte8 n) {
    T_ipxRecord& record = (*G_ipxRecords)[0];
    IWaitForRecord(record);

    record.sequence = G_sendSequence++;
    const T_byte8* p_destination = DirectTalkGetDestination();
    std::memcpy(record.ecb.immediateAddress, p_destination, IPX_NODE_SIZE);
    std::memcpy(record.header.destinationNode, p_destination, IPX_NODE_SIZE);
    record.ecb.fragmentSize = static_cast<T_word16>(n + IPX_PACKET_OVERHEAD);
    std::memcpy(record.data, p_data, n);

    pc::Registers registers{};
    registers.bx = IPX_SEND_PACKET;
    IPointAt(registers, &record);
    ICallIpx(registers);
    if (registers.al() != 0) dos::printf("SendPacket: 0x%x", registers.al());
}

T_ipxRecord* IPXRecords() { return G_ipxRecords->data(); }
T_word32 IPXSendSequence() { return G_sendSequence; }
