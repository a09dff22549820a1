#include "runtime/join_handle.hpp"

namespace trelvo::auth {

TaskFailure TaskFailure::panicked(std::exception_ptr error) {
  TaskFailure failure{Kind::kPanicked, {}};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    failure.message = e.what();
  } catch (const char* text) {
    if (text) failure.message = text;
  } catch (const std::string& text) {
    failure.message = text;
  } catch (...) {
    // Carries no text.
  }
  return failure;
}

}  // namespace trelvo::auth
