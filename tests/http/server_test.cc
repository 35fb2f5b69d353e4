// The server over real sockets: framing, keep-alive, limits, deadlines and
// the worker pool, checked byte for byte with a raw client.

#include "http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "http/response.h"

namespace talerwerk::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A blocking TCP client with a receive time-out, so a broken server fails a
// test instead of hanging it.
class RawClient {
 public:
  explicit RawClient(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Five seconds is longer than each deadline the suite configures, so a read that waits for the
    // server to close sees the close and not this time-out.
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A constructor cannot return the failure, so it is kept for Connected(). Without that check a
    // failed connect shows up at the first Send.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  // The object owns the descriptor, and a copy would close it a second time, perhaps after the
  // number had been given to another socket.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }

  // False once the server has closed the connection.
  bool Send(std::string_view text) {
    while (!text.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error result; otherwise SIGPIPE
      // would end the whole test program. send may also take only part of the text, hence the
      // loop.
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // One response: head up to the blank line, then Content-Length bytes of
  // body unless `head_request`. Empty when the connection ended first.
  std::string ReadResponse(bool head_request = false) {
    std::size_t end;
    // Looks in pending_ before reading, because an earlier read may already have fetched this
    // response along with the previous one.
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return {};
    }
    std::string head = pending_.substr(0, end + 4);
    // Only the head is taken out; whatever followed it stays in pending_ as the start of the body
    // or of the next response.
    pending_.erase(0, end + 4);
    std::size_t length = 0;
    if (const auto at = head.find("Content-Length: "); at != std::string::npos) {
      // "Content-Length: " is 16 characters long, and stoul stops at the CR after the digits. The
      // search expects exactly the spelling the server writes.
      length = std::stoul(head.substr(at + 16));
    }
    // A HEAD answer declares the length of the GET body but sends none, so waiting for those bytes
    // would run into the time-out.
    if (head_request) length = 0;
    while (pending_.size() < length) {
      if (!fill()) return {};
    }
    std::string response = head + pending_.substr(0, length);
    pending_.erase(0, length);
    return response;
  }

  // Everything until the server closes (or the receive time-out).
  std::string ReadToEnd() {
    while (fill()) {
    }
    // Hands over the buffer and leaves it empty, including bytes that an earlier ReadResponse had
    // read but not used.
    return std::exchange(pending_, {});
  }

  // Whether the server has closed: a read answers end of stream or reset.
  bool ClosedByServer() {
    char byte;
    // Reads the socket directly and ignores pending_. A byte that does arrive is consumed and
    // answers false, as does the receive time-out, so call this only after the expected responses
    // have been read.
    const ssize_t n = ::recv(fd_, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  bool fill() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // End of stream, an error and the time-out all look alike to the callers; ClosedByServer is
    // there to tell them apart.
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

// Gives an empty string when there is no blank line, so the empty result of a failed ReadResponse
// ends in a plain mismatch and not in an exception.
std::string bodyOf(const std::string& response) {
  const auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

Response text(std::string body) {
  return PlainText(200, std::move(body));
}

// One server for the suite, with short limits and a single network thread:
// a handler that blocked that thread would stall every other connection.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // HEAD is listed beside GET because the router does not derive it. The 4096-byte body gives
    // the HEAD test a length that would be noticed if the bytes were sent.
    router_ = new Router({
        {{"GET", "HEAD"},
         "/hello",
         Auth::None,
         [](const Request&) { return text(std::string(4096, 'x')); }},
        {{"GET", "POST"},
         "/echo/*rest",
         Auth::None,
         [](const Request& req) {
           // Fields in order: method, decoded path, raw query, X-Test or "-" when absent, client
           // address, body. The tests compare this line as a whole.
           return text(req.method + "|" + req.path + "|" + req.raw_query + "|" +
                       std::string(req.Header("x-test").value_or("-")) + "|" + req.client_address +
                       "|" + req.body);
         }},
        {{"GET"},
         "/sleep",
         Auth::None,
         [](const Request&) {
           // Longer than the 1 s head and body deadlines, so the answer "slept" also shows that
           // neither of them cuts off a running handler.
           std::this_thread::sleep_for(1500ms);
           return text("slept");
         }},
        {{"GET"},
         "/close",
         Auth::None,
         [](const Request&) {
           Response response = text("bye");
           response.SetHeader("Connection", "close");
           return response;
         }},
    });
    // The tests below count on these values: the idle time must stay longer than the head time,
    // and both size limits must stay below what the bad requests send.
    ServerLimits limits;
    limits.header_timeout = 1s;
    limits.body_timeout = 1s;
    limits.idle_timeout = 2s;
    limits.header_limit = 16 * 1024;
    limits.body_limit = 64 * 1024;
    limits.network_threads = 1;
    limits.worker_threads = 4;
    // Carries the port, or the reason why there is none, from the server thread to this one.
    std::promise<unsigned short> listening;
    server_ = new std::jthread([limits, &listening](std::stop_token stop) {
      // Port "0" lets the system choose a free one, so parallel runs do not collide; the callback
      // reports which it was. Serve blocks until the stop token fires, which is why it needs a
      // thread of its own.
      const auto served =
          Serve("0", *router_, limits,
                {[&listening](unsigned short port) { listening.set_value(port); }, stop, {}});
      // A listener that cannot start becomes an exception in the get() below, which would
      // otherwise wait for a port that never comes.
      if (!served)
        listening.set_exception(std::make_exception_ptr(std::runtime_error(served.error())));
    });
    // Waits until the server is listening, so no test connects too early.
    port_ = listening.get_future().get();
  }

  static void TearDownTestSuite() {
    // The server goes first because Serve works on *router_ until its thread has ended.
    delete server_;  // requests the stop and joins
    delete router_;
  }

  static inline Router* router_ = nullptr;
  static inline std::jthread* server_ = nullptr;
  static inline unsigned short port_ = 0;
};

TEST_F(ServerTest, GetAnswersWithFramingHeaders) {
  RawClient client(port_);
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(client.Send("GET /hello HTTP/1.1\r\nHost: t\r\n\r\n"));
  const std::string response = client.ReadResponse();
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
  EXPECT_NE(response.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(response.find("Content-Length: 4096\r\n"), std::string::npos);
  EXPECT_NE(response.find("\r\nDate: "), std::string::npos);
  // Persistence is the default in HTTP/1.1, so the answer does not mention it.
  EXPECT_EQ(response.find("Connection:"), std::string::npos);
  EXPECT_EQ(bodyOf(response), std::string(4096, 'x'));
}

TEST_F(ServerTest, HandlerSeesDecodedPathRawQueryHeadersBodyAndClientAddress) {
  RawClient client(port_);
  ASSERT_TRUE(
      client.Send("POST /echo/a%20b%2Fc?q=1%202&x HTTP/1.1\r\nHost: t\r\nX-Test: yes\r\n"
                  "Content-Length: 5\r\n\r\nhello"));
  // The path arrives decoded, with %2F turned into a slash, while the query keeps its %20 for the
  // query parser.
  EXPECT_EQ(bodyOf(client.ReadResponse()), "POST|/echo/a b/c|q=1%202&x|yes|127.0.0.1|hello");

  // A chunked body arrives whole as well.
  ASSERT_TRUE(
      client.Send("POST /echo/ HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  // Served on the same connection, which also shows that the first body was read to its exact end.
  // The chunk sizes are gone and the pieces joined; the empty field is the query.
  EXPECT_EQ(bodyOf(client.ReadResponse()), "POST|/echo/||-|127.0.0.1|abcde");
}

TEST_F(ServerTest, HeadSendsTheGetLengthButNoBody) {
  RawClient client(port_);
  // If the HEAD answer carried body bytes, the GET answer behind it would
  // not start with a status line.
  ASSERT_TRUE(client.Send(
      "HEAD /hello HTTP/1.1\r\nHost: t\r\n\r\nGET /echo/x HTTP/1.1\r\nHost: t\r\n\r\n"));
  const std::string head = client.ReadResponse(/*head_request=*/true);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_NE(head.find("Content-Length: 4096\r\n"), std::string::npos);
  EXPECT_EQ(bodyOf(head), "");
  const std::string get = client.ReadResponse();
  EXPECT_TRUE(get.starts_with("HTTP/1.1 200 OK\r\n")) << get;
  EXPECT_EQ(bodyOf(get), "GET|/echo/x||-|127.0.0.1|");
}

TEST_F(ServerTest, KeepAliveAndPipelinedRequestsAreAnsweredInOrder) {
  RawClient client(port_);
  ASSERT_TRUE(client.Send("GET /echo/1 HTTP/1.1\r\nHost: t\r\n\r\n"));
  EXPECT_EQ(bodyOf(client.ReadResponse()), "GET|/echo/1||-|127.0.0.1|");
  // A slow first request must not let the second overtake it.
  ASSERT_TRUE(
      client.Send("GET /sleep HTTP/1.1\r\nHost: t\r\n\r\nGET /echo/2 HTTP/1.1\r\nHost: t\r\n\r\n"));
  // Both requests went out in one write and four workers are free, so only the server's own
  // ordering keeps /echo/2 behind the sleeping one.
  EXPECT_EQ(bodyOf(client.ReadResponse()), "slept");
  EXPECT_EQ(bodyOf(client.ReadResponse()), "GET|/echo/2||-|127.0.0.1|");
}

TEST_F(ServerTest, ConnectionCloseIsHonouredFromClientAndHandler) {
  struct Case {
    std::string request;
    std::string status_line;
    std::string connection_header;
  };
  // The three ways to a close: the client asks for it, the client speaks 1.0 without asking for
  // keep-alive, or the handler sets the header.
  const Case cases[] = {
      {"GET /echo/x HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK",
       "Connection: close"},
      {"GET /echo/x HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", "Connection: close"},
      {"GET /close HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 200 OK", "Connection: close"},
  };
  for (const Case& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.Send(c.request));
    const std::string response = client.ReadResponse();
    EXPECT_TRUE(response.starts_with(c.status_line + "\r\n")) << c.request;
    EXPECT_NE(response.find(c.connection_header + "\r\n"), std::string::npos) << c.request;
    // The header alone is only a promise; this checks that the socket really ends.
    EXPECT_TRUE(client.ClosedByServer()) << c.request;
  }

  // HTTP/1.0 that asks for keep-alive gets it.
  RawClient client(port_);
  ASSERT_TRUE(client.Send("GET /echo/a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  const std::string first = client.ReadResponse();
  EXPECT_NE(first.find("Connection: keep-alive\r\n"), std::string::npos) << first;
  ASSERT_TRUE(client.Send("GET /echo/b HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  EXPECT_EQ(bodyOf(client.ReadResponse()), "GET|/echo/b||-|127.0.0.1|");
}

TEST_F(ServerTest, ContinueIsSentBeforeTheBodyIsRead) {
  RawClient client(port_);
  ASSERT_TRUE(client.Send(
      "POST /echo/c HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  // The interim answer has no Content-Length, so ReadResponse returns just its head. The client
  // holds the body back until then; a server that waited for the body first would leave both sides
  // waiting.
  EXPECT_EQ(client.ReadResponse(), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.Send("ok"));
  EXPECT_EQ(bodyOf(client.ReadResponse()), "POST|/echo/c||-|127.0.0.1|ok");
}

TEST_F(ServerTest, BadRequestsGetAnErrorAnswerAndTheServerGoesOn) {
  struct Case {
    std::string name;
    std::string request;
    std::string status_line;
  };
  // 100 KiB in one header, against a limit of 16 KiB for the whole head.
  const std::string big_header = "X-Big: " + std::string(100 * 1024, 'a') + "\r\n";
  std::string growing_chunks;
  // 80 chunks of hex 400, which is 1024 bytes, make 81920 bytes against a limit of 65536. No chunk
  // announces the total, so the server has to count as it reads. The declared case is the reverse:
  // 52428800 is refused although only three bytes follow.
  for (int i = 0; i < 80; ++i) growing_chunks += "400\r\n" + std::string(1024, 'b') + "\r\n";
  const Case cases[] = {
      {"huge header", "GET /hello HTTP/1.1\r\nHost: t\r\n" + big_header + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"declared body over the limit",
       "POST /echo/x HTTP/1.1\r\nHost: t\r\nContent-Length: 52428800\r\n\r\nabc",
       "HTTP/1.1 413 Payload Too Large"},
      {"chunked body growing past the limit",
       "POST /echo/x HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + growing_chunks,
       "HTTP/1.1 413 Payload Too Large"},
      {"garbage", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"HTTP/1.1 without Host", "GET /hello HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"target without a path", "GET hello HTTP/1.1\r\nHost: t\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"HTTP/2.0 in text form", "GET /hello HTTP/2.0\r\nHost: t\r\n\r\n",
       "HTTP/1.1 505 HTTP Version Not Supported"},
  };
  for (const Case& c : cases) {
    RawClient client(port_);
    client.Send(c.request);  // the server may close before it has read all
    // Reading to the end rather than one response also takes in whatever else the server might
    // send before it closes.
    const std::string reply = client.ReadToEnd();
    EXPECT_TRUE(reply.starts_with(c.status_line + "\r\n")) << c.name << ": " << reply.substr(0, 80);
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << c.name;

    // The old connection is finished, so a new one shows that the server itself survived the bad
    // request.
    RawClient next(port_);
    ASSERT_TRUE(next.Send("GET /echo/after HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_EQ(bodyOf(next.ReadResponse()), "GET|/echo/after||-|127.0.0.1|") << c.name;
  }
}

TEST_F(ServerTest, TricklingClientIsDroppedAtTheHeadDeadline) {
  RawClient client(port_);
  const std::string request =
      "GET /hello HTTP/1.1\r\nHost: t\r\nX-Slow: " + std::string(40, 'z') + "\r\n\r\n";
  // Timing starts before the first byte, because the deadline covers the head as a whole. Were it
  // renewed with each byte, a client this slow could hold its connection for as long as it liked.
  const auto start = Clock::now();
  bool dropped = false;
  // One byte every 100 ms: the whole head would take over 6 s.
  for (const char c : request) {
    if (!client.Send(std::string(1, c))) {
      dropped = true;
      break;
    }
    std::this_thread::sleep_for(100ms);
    // Half a second past the 1 s deadline only some 15 bytes have gone out, far from the blank
    // line, so the request can never have been complete.
    if (Clock::now() - start > 1500ms) break;
  }
  // Either sign will do: a send can still succeed just after the server has closed, and then the
  // read reveals it.
  EXPECT_TRUE(dropped || client.ClosedByServer());
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(client.ReadToEnd(), "");  // no answer, just the end
}

TEST_F(ServerTest, IdleKeepAliveConnectionIsClosedAfterTheIdleDeadline) {
  RawClient client(port_);
  ASSERT_TRUE(client.Send("GET /echo/x HTTP/1.1\r\nHost: t\r\n\r\n"));
  ASSERT_FALSE(client.ReadResponse().empty());
  // Longer than the head deadline, shorter than the idle one: still open.
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(client.Send("GET /echo/y HTTP/1.1\r\nHost: t\r\n\r\n"));
  ASSERT_EQ(bodyOf(client.ReadResponse()), "GET|/echo/y||-|127.0.0.1|");
  // The idle time counts anew from the second answer, so the close is expected about 2 s from
  // here; the bounds leave room for a busy machine.
  const auto start = Clock::now();
  EXPECT_TRUE(client.ClosedByServer());
  EXPECT_GT(Clock::now() - start, 1500ms);
  EXPECT_LT(Clock::now() - start, 3500ms);
}

TEST_F(ServerTest, SleepingHandlerDoesNotHoldUpOtherConnections) {
  RawClient sleeper(port_);
  ASSERT_TRUE(sleeper.Send("GET /sleep HTTP/1.1\r\nHost: t\r\n\r\n"));
  std::this_thread::sleep_for(100ms);  // the sleeper's handler is running now

  // The suite has a single network thread, so a handler running on it would keep this request
  // waiting for the rest of the 1.5 s sleep, well over the 500 ms allowed below.
  const auto start = Clock::now();
  RawClient quick(port_);
  ASSERT_TRUE(quick.Send("GET /echo/quick HTTP/1.1\r\nHost: t\r\n\r\n"));
  EXPECT_EQ(bodyOf(quick.ReadResponse()), "GET|/echo/quick||-|127.0.0.1|");
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_EQ(bodyOf(sleeper.ReadResponse()), "slept");
}

TEST(ServeTest, ListenerFailuresAreAnsweredAsText) {
  const Router router({});
  // Not a number, above 65535, empty, digits followed by a letter, and negative: each is refused
  // with the given text repeated in the message.
  for (const std::string port : {"abc", "70000", "", "80a", "-1"}) {
    const auto served = Serve(port, router);
    ASSERT_FALSE(served) << port;
    EXPECT_EQ(served.error(), "listen tcp :" + port + ": invalid port");
  }

  // A port that is taken: hold one with a plain socket.
  const int holder = ::socket(AF_INET6, SOCK_STREAM, 0);
  // Turning V6ONLY off makes the holder take the port for IPv4 as well as IPv6.
  int off = 0;
  ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  // The port stays zero, so the system picks a free one, and getsockname below finds out which.
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin6_port));
  const auto served = Serve(port, router);
  ::close(holder);
  // Serve has to return here instead of blocking, since no stop token was passed that could end
  // it.
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "listen tcp :" + port + ": bind: Address already in use");
}

}  // namespace
}  // namespace talerwerk::http
