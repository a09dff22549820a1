/*
 * Runs a Node.js HTTPS server as a child process and talks to it over two one-way channels.
 * Scripted answers go in as numbered JSON files in a temporary directory; the port, and then one
 * JSON record per request, come back as lines on its standard output. start() has to take the port
 * line first, because next_request() reads whatever line comes next as a request record.
 */
#include "support/key_management_server.hpp"

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "support/server_process.hpp"
#include "text/base64.hpp"

namespace trelvo::auth::testing {
namespace fs = std::filesystem;

std::unique_ptr<KeyManagementServer> KeyManagementServer::start(std::string& why) {
  std::unique_ptr<KeyManagementServer> server(new KeyManagementServer());
  const fs::path dir = server->dir_.path();
  server->ca_ = TestCa::create(dir, why);
  if (!server->ca_) return nullptr;
  const auto node = find_program("node");
  if (!node) {
    why = "node is not installed";
    return nullptr;
  }
  fs::create_directory(dir / "answers");
  server->process_.emplace(ChildProcess::spawn(
      *node, {std::string(TRELVO_TEST_SUPPORT_DIR) + "/key_management_server.mjs",
              server->ca_->server_cert.string(), server->ca_->server_key.string(),
              (dir / "answers").string()}));
  const auto line = server->process_->read_line(std::chrono::seconds(10));
  if (!line || !line->starts_with("port ")) {
    why = "the key management server did not start";
    return nullptr;
  }
  server->port_ = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
  return server;
}

std::string KeyManagementServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void KeyManagementServer::script(std::uint16_t status, std::string_view body, int hold_until) {
  boost::json::object answer{{"status", status}, {"body", body}};
  if (hold_until > 0) answer["holdUntil"] = hold_until;
  // Numbers start at 1 and follow the order of the calls, so the first answer is 1.json and its
  // unfinished form 1.json.partial.
  const fs::path file = dir_.path() / "answers" / (std::to_string(++scripted_) + ".json");
  // Written beside and renamed, so the server never reads half an answer.
  const fs::path partial = fs::path(file).concat(".partial");
  // The temporary stream is closed at the end of this statement, so the content is written out
  // before the rename.
  std::ofstream(partial, std::ios::binary) << boost::json::serialize(answer);
  fs::rename(partial, file);
}

std::optional<ReceivedRequest> KeyManagementServer::next_request(std::chrono::milliseconds limit) {
  const auto line = process_->read_line(limit);
  if (!line) return std::nullopt;
  const boost::json::object record = boost::json::parse(*line).as_object();
  ReceivedRequest request{.method = std::string(record.at("method").as_string()),
                          .path = std::string(record.at("path").as_string()),
                          .headers = {},
                          .body = {}};
  const auto& raw = record.at("headers").as_array();
  // Headers come as one flat array of alternating names and values, so repeated names survive in
  // order: ["A","1","A","2"] gives (A,1) and (A,2).
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    request.headers.emplace_back(std::string(raw[i].as_string()),
                                 std::string(raw[i + 1].as_string()));
  }
  // A body that does not decode is left empty.
  auto body = base64_decode(record.at("body").as_string(), Base64Alphabet::kStandard);
  if (body) request.body = std::string(body->as_text());
  return request;
}

}  // namespace trelvo::auth::testing
