// TCP over IPv4 for the serial lines (null-modem cables and modem calls): a descriptor that
// closes itself, a listener, a connect that never blocks the caller, and byte transfer that
// tells a closed peer from a quiet one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "machine/core/unique_fd.hpp"
#include "machine/net/udp.hpp"

namespace pc::net {

// A socket's descriptor, owned: the machine's one owning descriptor type.
using Descriptor = UniqueFd;

// A non-blocking listening socket on `local` (address reuse on); invalid with `error` set
// when the port cannot be had.
Descriptor listenOn(const Endpoint& local, std::string& error);

// The next waiting connection of a listener (non-blocking, no delay), or an invalid one.
Descriptor acceptFrom(const Descriptor& listener);

// Starts a non-blocking connect; the socket becomes writable when it is settled, and
// connectResult() then tells how it went. Invalid with `error` set when it cannot start.
Descriptor startConnect(const Endpoint& remote, std::string& error);

enum class ConnectResult { kPending, kConnected, kRefused, kFailed };
ConnectResult connectResult(const Descriptor& socket);

// Reads what is waiting into `buffer`: the count (0 when nothing is waiting), or nothing
// when the peer closed the connection or it failed.
std::optional<std::size_t> receiveSome(const Descriptor& socket, std::span<std::uint8_t> buffer);

// Writes what the socket takes now without blocking: the count, or nothing when the
// connection is gone (never a SIGPIPE).
std::optional<std::size_t> sendSome(const Descriptor& socket, std::span<const std::uint8_t> bytes);

}  // namespace pc::net
