/*
 * Starts nginx, a Node.js server and tinyproxy for tests, and makes the TLS server's certificates
 * with openssl. Each server's start() takes the same path: pick a free port, write it into a
 * configuration file or command line, launch the program with its output logged in the object's
 * temporary directory, and wait until the port accepts connections. A failed attempt is repeated
 * with a newly picked port, and `why` keeps the reason of the last failure.
 */
#include "support/loopback_servers.hpp"

#include <fstream>
#include <sstream>

namespace trelvo::auth::testing {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBrotliModule = "/usr/lib/nginx/modules/ngx_http_brotli_filter_module.so";

bool write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `argv`, then waits for `port`; empty `why` on success.
std::optional<ServerProcess> start_listening(const std::vector<std::string>& argv,
                                             std::uint16_t port, const fs::path& log,
                                             std::string& why,
                                             const std::string& host = "127.0.0.1") {
  auto process = ServerProcess::start(argv, log);
  if (!process) {
    why = argv[0] + " is not installed";
    return std::nullopt;
  }
  // An open port is not enough: another process may have taken it first, and then this child fails
  // to bind and exits while the connection still succeeds. The running() check is there for that
  // case.
  if (!wait_for_port(port, std::chrono::seconds(10), host) || !process->running()) {
    why = argv[0] + " did not start: " + read_file(log);
    return std::nullopt;
  }
  return process;
}

// Runs `start` (which picks a free port and starts a server on it) until it succeeds, at most
// five times: a port found free can be taken by another test before the server binds it.
template <class Start>
bool start_on_a_free_port(std::string& why, Start&& start) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    why.clear();
    if (start()) return true;
    // A new port does not help when the program is missing. The check relies on the exact ending
    // of the message start_listening writes, so the two must change together.
    if (why.ends_with(" is not installed")) return false;
  }
  return false;
}

}  // namespace

std::unique_ptr<TestCa> TestCa::create(const fs::path& dir, std::string& why) {
  auto ca = std::make_unique<TestCa>();
  ca->ca_cert = dir / "ca.pem";
  ca->server_cert = dir / "server.pem";
  ca->server_key = dir / "server.key";
  const fs::path log = dir / "openssl.log";
  const std::string ca_key = (dir / "ca.key").string();
  const std::string csr = (dir / "server.csr").string();
  const std::string extensions = (dir / "server.ext").string();
  write_file(extensions,
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  const std::vector<std::vector<std::string>> steps = {
      {"openssl",
       "req",
       "-x509",
       "-newkey",
       "ec",
       "-pkeyopt",
       "ec_paramgen_curve:prime256v1",
       "-nodes",
       "-keyout",
       ca_key,
       "-out",
       ca->ca_cert.string(),
       "-days",
       "2",
       "-subj",
       "/CN=trelvo test CA",
       "-addext",
       "basicConstraints=critical,CA:TRUE",
       "-addext",
       "keyUsage=critical,keyCertSign,cRLSign"},
      {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", ca->server_key.string(), "-out", csr, "-subj", "/CN=localhost"},
      {"openssl", "x509", "-req", "-in", csr, "-CA", ca->ca_cert.string(), "-CAkey", ca_key,
       "-CAcreateserial", "-out", ca->server_cert.string(), "-days", "2", "-extfile", extensions},
  };
  // The order matters: the third step signs the request made by the second with the key and
  // certificate made by the first. All steps append to one log, so a failure message also holds
  // the output of the steps before it.
  for (const auto& step : steps) {
    if (!ServerProcess::run(step, log)) {
      why = "openssl failed: " + read_file(log);
      return nullptr;
    }
  }
  return ca;
}

// 40 copies of a 45-character sentence make 1800 bytes, repetitive enough to compress well. The
// text is spliced into a quoted string of the nginx configuration, so it must not contain a double
// quote, a backslash or a dollar sign.
std::string tls_server_body() {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "The quick brown fox jumps over the lazy dog. ";
  return body;
}

std::unique_ptr<TlsServer> TlsServer::start(std::string& why) {
  std::unique_ptr<TlsServer> server(new TlsServer());
  const fs::path dir = server->dir_.path();
  server->ca_ = TestCa::create(dir, why);
  if (!server->ca_) return nullptr;
  const bool started = start_on_a_free_port(why, [&] {
    server->port_ = free_port();
    const std::string body = tls_server_body();
    std::ostringstream conf;
    // With "daemon off" nginx stays the process that was started; otherwise it would detach, and
    // the process id held here would be that of a process that has already exited.
    conf << "load_module " << kBrotliModule << ";\n"
         << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << (dir / "nginx.pid").string() << ";\n"
         << "error_log " << (dir / "error.log").string() << " warn;\n"
         << "events { worker_connections 128; }\n"
         << "http {\n  access_log off;\n  default_type text/plain;\n";
    // nginx creates these directories at startup, and its built-in locations may not be writable
    // for a plain user.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      conf << "  " << temp << "_temp_path " << (dir / temp).string() << ";\n";
    }
    // Compression is off for the whole server and switched on in one location each, so /text stays
    // unencoded whatever the client accepts.
    conf << "  gzip off;\n  brotli off;\n"
         << "  server {\n    listen 127.0.0.1:" << server->port_ << " ssl;\n"
         << "    ssl_certificate " << server->ca_->server_cert.string() << ";\n"
         << "    ssl_certificate_key " << server->ca_->server_key.string() << ";\n"
         << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
         << "    location /text { return 200 \"" << body << "\"; }\n"
         << "    location /gzip { gzip on; gzip_min_length 1; gzip_types text/plain; return 200 \""
         << body << "\"; }\n"
         << "    location /br { brotli on; brotli_min_length 1; brotli_types text/plain; "
         << "return 200 \"" << body << "\"; }\n"
         << "    location /redirect-307 { return 307 $arg_to; }\n"
         << "    location /redirect-302 { return 302 $arg_to; }\n"
         << "  }\n}\n";
    const fs::path conf_path = dir / "nginx.conf";
    write_file(conf_path, conf.str());
    server->process_ = start_listening(
        {"nginx", "-p", dir.string(), "-e", (dir / "error.log").string(), "-c", conf_path.string()},
        server->port_, dir / "nginx.log", why);
    return server->process_.has_value();
  });
  if (!started) return nullptr;
  return server;
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::unique_ptr<PlainHttpServer> PlainHttpServer::start(std::string& why, const std::string& host) {
  std::unique_ptr<PlainHttpServer> server(new PlainHttpServer());
  server->host_ = host;
  const std::string script = std::string(TRELVO_TEST_SUPPORT_DIR) + "/loopback_server.mjs";
  const bool started = start_on_a_free_port(why, [&] {
    server->port_ = free_port();
    server->process_ = start_listening({"node", script, std::to_string(server->port_), host},
                                       server->port_, server->dir_.path() / "node.log", why, host);
    return server->process_.has_value();
  });
  if (!started) return nullptr;
  return server;
}

std::string PlainHttpServer::url(const std::string& path) const {
  return "http://" + host_ + ":" + std::to_string(port_) + path;
}

std::unique_ptr<ForwardProxy> ForwardProxy::start(std::string& why) {
  std::unique_ptr<ForwardProxy> proxy(new ForwardProxy());
  const fs::path dir = proxy->dir_.path();
  const bool started = start_on_a_free_port(why, [&] {
    proxy->port_ = free_port();
    std::ostringstream conf;
    conf << "Port " << proxy->port_ << "\nListen 127.0.0.1\nTimeout 30\n"
         << "LogFile \"" << (dir / "tinyproxy.log").string() << "\"\nLogLevel Connect\n"
         << "MaxClients 20\nAllow 127.0.0.1\n";
    const fs::path conf_path = dir / "tinyproxy.conf";
    write_file(conf_path, conf.str());
    // -d keeps tinyproxy in the foreground, as the child being watched. What it prints goes to
    // stdout.log, apart from the tinyproxy.log that log() returns.
    proxy->process_ = start_listening({"tinyproxy", "-d", "-c", conf_path.string()}, proxy->port_,
                                      dir / "stdout.log", why);
    return proxy->process_.has_value();
  });
  if (!started) return nullptr;
  return proxy;
}

std::string ForwardProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The startup probe is a real connection to the proxy, so the log may hold an entry for it before
// the test's first request.
std::string ForwardProxy::log() const { return read_file(dir_.path() / "tinyproxy.log"); }

}  // namespace trelvo::auth::testing
