#include "common/portholder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// TCP state 0A is LISTEN in /proc/net/tcp{,6}.
constexpr const char *TCP_LISTEN = "0A";

enum bindresult { BIND_FREE, BIND_HELD, BIND_ABSENT };

// Binds as the gateway does (SO_REUSEADDR, IPv6 only on ::1) and lets go at once.
bindresult trybind(loopbackaddress which, std::uint16_t port)
{
    bool v6 = which == loopbackaddress::IPV6;
    int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return v6 && errno == EAFNOSUPPORT ? BIND_ABSENT : BIND_FREE; // else the gateway's own bind will tell
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (v6) {
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        rc = ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    int error = errno;
    ::close(s);
    if (rc == 0)
        return BIND_FREE;
    if (v6 && (error == EADDRNOTAVAIL || error == EAFNOSUPPORT))
        return BIND_ABSENT;
    return error == EADDRINUSE ? BIND_HELD : BIND_FREE;
}

// The inode of a socket listening on port in one of the kernel's tables, 0 when none.
unsigned long listeninginode(const char *table, std::uint16_t port)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the heading
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        std::size_t colon = local.rfind(':');
        if (state == TCP_LISTEN && colon != std::string::npos && local.substr(colon) == wanted)
            return inode;
    }
    return 0;
}

// The process with a descriptor on socket:[inode], if one of those this user can see has it.
pid_t ownerof(unsigned long inode, std::string &program)
{
    char target[64];
    std::snprintf(target, sizeof target, "socket:[%lu]", inode);
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return 0;
    pid_t found = 0;
    while (dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != 0)
            continue;
        std::string fddir = std::string("/proc/") + entry->d_name + "/fd";
        DIR *fds = ::opendir(fddir.c_str());
        if (fds == nullptr)
            continue;
        while (dirent *fd = ::readdir(fds)) {
            char link[64] = {};
            std::string path = fddir + "/" + fd->d_name;
            ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
            if (n > 0 && std::strcmp(link, target) == 0) {
                found = static_cast<pid_t>(pid);
                break;
            }
        }
        ::closedir(fds);
        if (found != 0)
            break;
    }
    ::closedir(proc);
    if (found != 0) {
        std::ifstream comm("/proc/" + std::to_string(found) + "/comm");
        std::getline(comm, program);
    }
    return found;
}

} // namespace

portholder findportholderon(loopbackaddress address, std::uint16_t port)
{
    portholder holder;
    holder.address = address;
    bindresult bound = trybind(address, port);
    holder.absent = bound == BIND_ABSENT;
    if (bound != BIND_HELD)
        return holder;
    holder.held = true;
    // A listener on every address of the other family can hold this one too (a dual-stack
    // socket on [::] holds 127.0.0.1), so both tables are searched, this family's first.
    bool v6 = address == loopbackaddress::IPV6;
    unsigned long inode = listeninginode(v6 ? "/proc/net/tcp6" : "/proc/net/tcp", port);
    if (inode == 0)
        inode = listeninginode(v6 ? "/proc/net/tcp" : "/proc/net/tcp6", port);
    if (inode != 0)
        holder.pid = ownerof(inode, holder.program);
    // The kernel keeps 15 bytes of a program's name: "tokengate-headless" shows cut.
    holder.gateway = holder.program == "tokengate" || holder.program.rfind("tokengate-head", 0) == 0;
    return holder;
}
