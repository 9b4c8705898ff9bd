/*
 * Keeps a fixed array of sockets, each with a first-in, first-out queue of ECB addresses. Lookups
 * are linear scans over open entries, and closing resets an entry so that its slot can be reused.
 * The table handles addresses only: it never touches an ECB, so whoever receives addresses from a
 * close must complete those ECBs.
 */
#include "machine/ipx/ipx_sockets.hpp"

#include <algorithm>

namespace pc::ipx {

SocketTable::Entry* SocketTable::find(std::uint16_t socket) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [socket](const Entry& entry) {
        // The open flag has to be tested too: a free entry holds socket number 0 and would
        // otherwise match a search for 0.
        return entry.open && entry.socket == socket;
    });
    return found == entries_.end() ? nullptr : &*found;
}

const SocketTable::Entry* SocketTable::find(std::uint16_t socket) const {
    return const_cast<SocketTable*>(this)->find(socket);
}

OpenResult SocketTable::open(std::uint16_t& socket) {
    if (socket != 0 && find(socket) != nullptr) return OpenResult::kAlreadyOpen;
    const auto free =
        std::find_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return !entry.open; });
    // The caller's number is still unchanged on this return, even when it asked for a dynamic one.
    if (free == entries_.end()) return OpenResult::kTableFull;
    if (socket == 0) {
        // The table holds fewer sockets than the dynamic range, so a free number exists.
        std::uint16_t candidate = kFirstDynamicSocket;
        while (find(candidate) != nullptr && candidate < kLastDynamicSocket) ++candidate;
        // With 4002h and 4003h open the result is 4004h. At most 149 entries are open here, so the
        // search ends at 4097h at the latest.
        socket = candidate;
    }
    free->open = true;
    free->socket = socket;
    free->listeners.clear();
    return OpenResult::kOpened;
}

std::vector<FarPtr> SocketTable::close(std::uint16_t socket) {
    Entry* entry = find(socket);
    if (entry == nullptr) return {};
    // Copied out before the entry is reset, which empties the queue.
    std::vector<FarPtr> pending(entry->listeners.begin(), entry->listeners.end());
    *entry = Entry{};
    return pending;
}

std::vector<FarPtr> SocketTable::closeAll() {
    std::vector<FarPtr> pending;
    for (Entry& entry : entries_) {
        pending.insert(pending.end(), entry.listeners.begin(), entry.listeners.end());
        entry = Entry{};
    }
    return pending;
}

bool SocketTable::isOpen(std::uint16_t socket) const { return find(socket) != nullptr; }

bool SocketTable::addListener(std::uint16_t socket, FarPtr ecb) {
    Entry* entry = find(socket);
    if (entry == nullptr) return false;
    entry->listeners.push_back(ecb);
    return true;
}

std::optional<FarPtr> SocketTable::takeListener(std::uint16_t socket) {
    Entry* entry = find(socket);
    if (entry == nullptr || entry->listeners.empty()) return std::nullopt;
    const FarPtr ecb = entry->listeners.front();
    entry->listeners.pop_front();
    return ecb;
}

bool SocketTable::removeListener(FarPtr ecb) {
    // Searches by address through all queues, so the caller need not know the socket. Stopping at
    // the first match is enough because Station::listen removes an ECB before queueing it.
    for (Entry& entry : entries_) {
        const auto found = std::find(entry.listeners.begin(), entry.listeners.end(), ecb);
        if (found != entry.listeners.end()) {
            entry.listeners.erase(found);
            return true;
        }
    }
    return false;
}

}  // namespace pc::ipx
