// journal_socket SOCKET OUT COMMAND...: a stand-in for the journal's own socket. Binds a datagram
// socket at SOCKET ("-": binds none), runs COMMAND, then writes every datagram it received to OUT,
// each followed by a line "--". Exits with COMMAND's status.

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: journal_socket SOCKET OUT COMMAND...\n");
    return 2;
  }
  const std::string path = argv[1];
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (path != "-") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      std::perror(("journal_socket: bind " + path).c_str());
      return 2;
    }
  }
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[3], argv + 3);
    std::perror("journal_socket: exec");
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return 2;
  std::ofstream out(argv[2], std::ios::binary);
  std::vector<char> datagram(1 << 16);
  for (ssize_t n; (n = recv(fd, datagram.data(), datagram.size(), MSG_DONTWAIT)) >= 0;) {
    out.write(datagram.data(), n);
    out << "--\n";
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
