#include "js_token_store.hpp"

#include <utility>

namespace trelvo::addon {

boost::asio::awaitable<std::optional<auth::Token>> JsTokenStore::load() {
  CallbackOutcome outcome = co_await load_->call();
  auto* value = std::get_if<CallbackValue>(&outcome);
  if (value == nullptr || !value->text) co_return std::nullopt;
  auto token = auth::Token::from_json(value->text->reveal());  // the text is wiped with outcome
  if (!token) co_return std::nullopt;
  co_return std::move(*token);
}

boost::asio::awaitable<void> JsTokenStore::save(const auth::Token& token) {
  co_await save_->call(token.to_json());  // wiped when the call ends
}

}  // namespace trelvo::addon
