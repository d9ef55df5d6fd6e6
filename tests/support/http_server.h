// A tiny HTTP/1.0 server on the loopback interface for the download tests:
// one listening socket, pumped by the test between client frames (no
// thread).  Each request's path is answered from a table of responses: a
// status, a body and optionally a cut (the connection closes after that
// many body bytes though the header promised them all).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace bvtest {

struct HttpResponse {
  int status = 200;
  std::string body;
  long cut_after = -1;  // -1: the whole body
};

class HttpServer {
 public:
  HttpServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(listen_, 4) == 0) {
      socklen_t len = sizeof a;
      getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    fcntl(listen_, F_SETFL, O_NONBLOCK);
  }
  ~HttpServer() {
    for (auto &c : clients_) close(c.fd);
    if (listen_ >= 0) close(listen_);
  }
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  std::map<std::string, HttpResponse> responses;  // by path, "/" included
  std::vector<std::string> requested;             // the paths asked for

  // Accepts, reads and answers whatever is waiting; never blocks.
  void Pump() {
    for (;;) {
      int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) break;
      fcntl(fd, F_SETFL, O_NONBLOCK);
      clients_.push_back({fd, ""});
    }
    for (size_t i = 0; i < clients_.size();) {
      conn &c = clients_[i];
      char buf[4096];
      ssize_t n = read(c.fd, buf, sizeof buf);
      if (n > 0) c.request.append(buf, size_t(n));
      size_t end = c.request.find("\r\n\r\n");
      if (end == std::string::npos && n != 0) {
        i++;
        continue;
      }
      if (end != std::string::npos) Answer(c.fd, c.request);
      close(c.fd);
      clients_.erase(clients_.begin() + long(i));
    }
  }

 private:
  struct conn {
    int fd;
    std::string request;
  };

  void Answer(int fd, const std::string &request) {
    size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    requested.push_back(path);
    HttpResponse r;
    auto found = responses.find(path);
    if (found != responses.end())
      r = found->second;
    else
      r = {404, "not here"};
    std::string reply = "HTTP/1.0 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                        std::to_string(r.body.size()) + "\r\n\r\n";
    reply += r.cut_after >= 0 ? r.body.substr(0, size_t(r.cut_after)) : r.body;
    // The loopback takes a small reply whole; the socket is made blocking
    // for the write so that nothing is lost.
    fcntl(fd, F_SETFL, 0);
    size_t sent = 0;
    while (sent < reply.size()) {
      ssize_t w = write(fd, reply.data() + sent, reply.size() - sent);
      if (w <= 0) break;
      sent += size_t(w);
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::vector<conn> clients_;
};

}  // namespace bvtest
