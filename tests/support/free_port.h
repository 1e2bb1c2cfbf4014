#pragma once
// A free TCP port on 127.0.0.1 for a server that a test starts.
//
// The kernel hands out a port that is free now, but the server binds it only
// later; in between, another test process running in parallel may be handed
// the same port, and its client would then talk to this test's server. So
// every port given out is also reserved across test processes: an exclusive
// lock on a file named after the port in one shared folder, held for the rest
// of the process's life (the kernel drops it when the process ends, however
// it ends).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace support {

namespace free_port_detail {

inline const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "freight-test-ports";
    std::filesystem::create_directories(path);
    chmod(path.c_str(), 01777);
    return path;
  }();
  return folder;
}

inline int KernelPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::string why = std::strerror(errno);
    close(fd);
    throw std::runtime_error("bind to a free port: " + why);
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Locks the reservation of `port`; false when another process holds it. The
// descriptor stays open on purpose: closing it would give the port up.
inline bool Reserve(int port) {
  const auto path = Folder() / std::to_string(port);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot open the port reservation " + path.string() + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  close(fd);
  return false;
}

}  // namespace free_port_detail

inline int FreePort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = free_port_detail::KernelPort();
    if (free_port_detail::Reserve(port)) return port;
  }
  throw std::runtime_error("no free port could be reserved");
}

}  // namespace support
