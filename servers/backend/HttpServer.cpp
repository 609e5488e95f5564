// The only translation unit with Beast and Asio in it (they are slow to compile).
#include <utility>  // before Asio: its awaitable header uses std::exchange

#include "servers/backend/HttpServer.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <csignal>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

namespace truco::backend {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// State shared by the acceptor and the open sessions, which keep a plain reference to it. Accept
// hands a new socket to a Session, and the session reads the limits and timeouts in options and
// calls handler from here.
struct HttpServer::Impl {
  // Sessions count themselves down and hold the TLS context: both outlive the io context,
  // whose destruction ends the sessions still open.
  ServerOptions options;
  Handler handler;
  // Atomic because Accept adds to it on one io thread while a session may be ending on another.
  std::atomic<size_t> connections{0};
  std::optional<ssl::context> tls;
  net::io_context io;
  tcp::acceptor acceptor{io};
  net::signal_set signals{io, SIGINT, SIGTERM};

  void Accept();
};

namespace {

// Builds the short error answers sent when no request could be read in full. The version is passed
// in because the request's own may not have been parsed; 11 is Beast's way of writing HTTP/1.1.
http::response<http::string_body> Plain(http::status status, bool keepAlive, unsigned version,
                                        const char* text) {
  http::response<http::string_body> response{status, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(keepAlive);
  response.body() = text;
  response.prepare_payload();
  return response;
}

// One client connection, over plain TCP or TLS. Control goes round Read, OnHeader, OnRead, Send
// and back to Read while the connection is kept alive. The completion lambdas hold a shared_ptr to
// the session, so it lives as long as an operation is pending and is destroyed once a handler ends
// without starting another.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(HttpServer::Impl& server, Stream stream, std::string client)
      : server_(server), stream_(std::move(stream)), client_(std::move(client)) {}

  // Pairs with the increment in Accept, which has to come before the session is built.
  ~Session() { --server_.connections; }

  // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
  // the object.
  void Start() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      Read();
    } else {
      // The handshake has its own deadline, so a client that connects and then stays silent does
      // not hold a place among maxConnections. A failed handshake gets no answer: the lambda lets
      // go of the session and the socket closes.
      beast::get_lowest_layer(stream_).expires_after(server_.options.requestTimeout);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                if (!error) self->Read();
                              });
    }
  }

 private:
  void Read() {
    // A Beast parser handles a single message, so a new one is made for each request. buffer_ is
    // kept, as it may already hold the first bytes of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.options.maxHeaderBytes));
    parser_->body_limit(server_.options.maxBodyBytes);
    // The first byte of a request may wait the idle time; the whole request then has to come
    // within the request time.
    beast::get_lowest_layer(stream_).expires_after(firstRequest_ ? server_.options.requestTimeout
                                                                 : server_.options.idleTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code error, size_t) {
                              self->OnHeader(error);
                            });
  }

  void OnHeader(beast::error_code error) {
    if (error) return Fail(error);
    // Restarts the clock for the body, replacing the deadline that Read set for the header.
    beast::get_lowest_layer(stream_).expires_after(server_.options.requestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code readError, size_t) {
                       self->OnRead(readError);
                     });
  }

  // Chooses between answering and just closing. The order matters: end_of_stream belongs to the
  // same error category as the parse errors tested last, so a client that simply hung up would
  // otherwise be sent a 400.
  void Fail(beast::error_code error) {
    if (error == http::error::body_limit) {
      return Send(Plain(http::status::payload_too_large, false, 11, "Pedido demasiado grande\n"));
    }
    if (error == http::error::header_limit) {
      return Send(Plain(http::status::request_header_fields_too_large, false, 11,
                        "Encabezados demasiado grandes\n"));
    }
    // There is nobody to answer here: the client closed between requests, or the stream's timeout
    // has already closed the socket.
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == net::error::operation_aborted) {
      return Close();
    }
    // bad_target serves only to obtain the HTTP error category, so any other parse error is
    // answered with 400 too, while network errors fall through to Close.
    if (error.category() == beast::error_code(http::error::bad_target).category()) {
      return Send(Plain(http::status::bad_request, false, 11, "Pedido no válido\n"));
    }
    Close();
  }

  void OnRead(beast::error_code error) {
    if (error) return Fail(error);
    // From the next Read on, the connection counts as idle while it waits, and idleTimeout applies
    // in place of requestTimeout.
    firstRequest_ = false;
    const auto& message = parser_->get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.body = message.body();
    request.authorization = std::string(message[http::field::authorization]);
    request.contentType = std::string(message[http::field::content_type]);
    request.client = client_;
    request.forwardedFor = std::string(message["X-Forwarded-For"]);
    HttpResponse answer;
    try {
      // The handler runs on the io thread, so the other connections wait for it when threads is 1.
      // With more threads it can be called from several at once and must allow that.
      answer = server_.handler(request);
    } catch (const std::exception& failure) {
      // The details go to the log; the client gets just a generic 500.
      std::cerr << "Backend: error al atender " << request.method << " " << message.target() << ": "
                << failure.what() << "\n";
      answer.status = 500;
      answer.contentType = "text/plain; charset=utf-8";
      answer.body = "Error interno\n";
    }
    http::response<http::string_body> response{static_cast<http::status>(answer.status),
                                               message.version()};
    response.set(http::field::content_type, answer.contentType);
    response.set("X-Content-Type-Options", "nosniff");
    // set replaces a field of the same name, so the handler's headers can override the two above,
    // and a name repeated in the list keeps its last value.
    for (const auto& [name, value] : answer.headers) response.set(name, value);
    response.keep_alive(message.keep_alive());
    response.body() = std::move(answer.body);
    // Must follow the body assignment, since it derives Content-Length from the body.
    response.prepare_payload();
    Send(std::move(response));
  }

  void Send(http::response<http::string_body> response) {
    // async_write keeps a reference to the message, so it has to live in the session until the
    // write completes, not in this call's parameter.
    response_ = std::move(response);
    beast::get_lowest_layer(stream_).expires_after(server_.options.requestTimeout);
    http::async_write(stream_, response_,
                      [self = this->shared_from_this()](beast::error_code error, size_t) {
                        if (error) return self->Close();
                        // The answers from Plain have keep-alive off, so after a 400, 413 or 431
                        // the connection ends here and the rest of the input is not parsed.
                        if (!self->response_.keep_alive()) return self->Close();
                        self->Read();
                      });
  }

  // Ends the sending side so the client sees the end of the answer. The socket itself closes with
  // the session, once the calling handler drops its shared_ptr.
  void Close() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  HttpServer::Impl& server_;
  Stream stream_;
  std::string client_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  bool firstRequest_ = true;
};

}  // namespace

void HttpServer::Impl::Accept() {
  // The strand becomes the new socket's executor, so one session's completion handlers do not
  // overlap even with several io threads. A single accept is pending at a time, as the next is
  // started from this handler.
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
    if (error) {
      if (error == net::error::operation_aborted) return;
      // A failed accept, such as a client gone before it was taken, must not end the listening;
      // closing the acceptor is what stops the chain.
      return Accept();
    }
    // With the default of 256, connection 257 is closed without any HTTP answer.
    if (connections.load() >= options.maxConnections) {
      beast::error_code ignored;
      socket.close(ignored);
      return Accept();
    }
    ++connections;
    beast::error_code endpointError;
    // The peer may already have gone, so the error overload is used and the client becomes "?"
    // instead of an exception leaving the handler.
    const auto peer = socket.remote_endpoint(endpointError);
    std::string client = endpointError ? std::string("?") : peer.address().to_string();
    if (tls) {
      std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
          *this, beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls), std::move(client))
          ->Start();
    } else {
      std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)),
                                                   std::move(client))
          ->Start();
    }
    Accept();
  });
}

// Prepares TLS first and then the listening socket; each step runs only if the previous one
// succeeded, so the error reported is the first. Connections are not accepted until Run.
HttpServer::HttpServer(ServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
  if (!impl_->options.tlsCertificate.empty()) {
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    beast::error_code error;
    impl_->tls->use_certificate_chain_file(impl_->options.tlsCertificate, error);
    if (!error) impl_->tls->use_private_key_file(impl_->options.tlsKey, ssl::context::pem, error);
    if (error) throw std::runtime_error("no se pudo cargar el certificado TLS: " + error.message());
  }
  beast::error_code error;
  const auto address = net::ip::make_address(impl_->options.host, error);
  if (error) throw std::runtime_error("dirección no válida: " + impl_->options.host);
  const tcp::endpoint endpoint(address, impl_->options.port);
  impl_->acceptor.open(endpoint.protocol(), error);
  // Lets a restarted server bind while old connections to the port are still in TIME_WAIT.
  if (!error) impl_->acceptor.set_option(net::socket_base::reuse_address(true), error);
  if (!error) impl_->acceptor.bind(endpoint, error);
  if (!error) impl_->acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error) {
    throw std::runtime_error("no se pudo escuchar en " + impl_->options.host + ":" +
                             std::to_string(impl_->options.port) + ": " + error.message());
  }
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
HttpServer::~HttpServer() = default;

uint16_t HttpServer::Port() const {
  return impl_->acceptor.local_endpoint().port();
}

void HttpServer::Run() {
  impl_->signals.async_wait([this](beast::error_code error, int) {
    if (!error) Stop();
  });
  impl_->Accept();
  std::vector<std::thread> extra;
  // The calling thread counts as one: with threads at 4, three are started here and the fourth is
  // the run call below.
  for (int i = 1; i < impl_->options.threads; ++i) extra.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (auto& thread : extra) thread.join();
}

// The work is posted, so it is done by a thread inside Run; called earlier, it waits until Run
// starts. Cancelling the signal wait completes it with an error, which keeps it from calling Stop
// again. Sessions still open are dropped without finishing their answers. The io context is not
// restarted, so a later Run would return at once.
void HttpServer::Stop() {
  net::post(impl_->io, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->signals.cancel(ignored);
    impl_->io.stop();
  });
}

}  // namespace truco::backend
