// Our null-modem cable against a real DOSBox: its `nullmodem` serial port connects to our
// `listen ... dosbox` line and a tiny DOS program there echoes every byte until a '.'.
// Skips with a message where DOSBox or nasm is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/core/machine_conf.hpp"
#include "machine/pc.hpp"
#include "tests/support/dosbox.hpp"
#include "tests/support/network.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"

namespace {

// COM1 polled: 115,200 bit/s 8N1, DTR and RTS on; echo each byte; after the '.' wait for
// the transmitter to empty and half a second more (DOSBox sends its cable's bytes in
// batches), then end.
constexpr const char* kEchoProgram = R"(org 100h
    mov dx, 3FBh
    mov al, 80h
    out dx, al
    mov dx, 3F8h
    mov al, 1
    out dx, al
    inc dx
    xor al, al
    out dx, al
    mov dx, 3FBh
    mov al, 03h
    out dx, al
    mov dx, 3FCh
    mov al, 03h
    out dx, al
next:
    mov dx, 3FDh
receive:
    in al, dx
    test al, 01h
    jz receive
    mov dx, 3F8h
    in al, dx
    mov bl, al
    mov dx, 3FDh
room:
    in al, dx
    test al, 20h
    jz room
    mov dx, 3F8h
    mov al, bl
    out dx, al
    cmp bl, '.'
    jne next
    mov dx, 3FDh
drain:
    in al, dx
    test al, 40h
    jz drain
    mov ah, 0
    int 1Ah
    mov bx, dx
pause:
    mov ah, 0
    int 1Ah
    mov ax, dx
    sub ax, bx
    cmp ax, 10
    jb pause
    mov ax, 4C00h
    int 21h
)";

constexpr std::uint16_t kCom1 = 0x3F8;

bool toolsInstalled() {
    return testsupport::dosboxInstalled() && std::system("nasm -v >/dev/null 2>&1") == 0;
}

TEST(SerialDosbox, DosboxsNullModemEchoesThroughOurDosboxFraming) {
    if (!toolsInstalled())
        GTEST_SKIP() << "DOSBox or nasm is not installed (scripts/install-deps.sh installs both)";
    testsupport::ScratchDirectory scratch;
    const std::uint16_t port = testsupport::freeTcpPort();
    testsupport::writeFile(scratch.path() / "machine.conf",
                           "[com1]\nline = listen " + std::to_string(port) + " dosbox\npace = off\n");
    pc::conf::reload();
    pc::inp(kCom1 + 5);  // the line opens: DOSBox's client finds us listening

    const auto dos = scratch.path() / "dosbox";
    std::filesystem::create_directories(dos / "c");
    testsupport::writeFile(dos / "echo.asm", kEchoProgram);
    const std::string assemble =
        "nasm -f bin -o " + (dos / "c" / "LOOPBACK.COM").string() + " " + (dos / "echo.asm").string();
    ASSERT_EQ(std::system(assemble.c_str()), 0);
    testsupport::Dosbox dosbox(
        dos, {"LOOPBACK.COM", "exit"},
        "[serial]\nserial1=nullmodem server:127.0.0.1 port:" + std::to_string(port) + "\n");

    ASSERT_TRUE(testsupport::waitUntil([] { return (pc::inp(kCom1 + 6) & 0x80) != 0; },
                                       testsupport::kWaitLimit, pc::idle))
        << "DCD: DOSBox is on the cable";

    const std::string text{"echo \xFF\xFF\x00 all the way.", 21};
    std::string back;
    for (char c : text) {
        pc::outp(kCom1, static_cast<std::uint8_t>(c));
        ASSERT_TRUE(testsupport::waitUntil([] { return (pc::inp(kCom1 + 5) & 0x01) != 0; },
                                           testsupport::kWaitLimit, pc::idle))
            << "echo of " << back.size();
        back += static_cast<char>(pc::inp(kCom1));
    }
    EXPECT_EQ(back, text);
    const std::string log = dosbox.wait();
    (void)log;
}

}  // namespace
