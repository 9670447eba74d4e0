// The failure of an Outlook call: a numeric code and a description, as COM reports them.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace outlook {

struct ComError : std::exception {
  ComError(std::int32_t code, std::string description)
      : code(code), description(std::move(description)) {}

  const char* what() const noexcept override { return description.c_str(); }

  std::int32_t code;
  std::string description;
};

// Codes our implementations raise, in the HRESULT form COM uses.
namespace error {
inline constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005);  // E_FAIL
inline constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057);
inline constexpr std::int32_t kNotFound = static_cast<std::int32_t>(0x8004010F);  // not found
inline constexpr std::int32_t kStoreUnavailable = static_cast<std::int32_t>(0x80040115);
inline constexpr std::int32_t kNoSuchInterface = static_cast<std::int32_t>(0x80004002);
}  // namespace error

// `object`, or ComError when a call that must give an object gave none.
template <class T>
std::shared_ptr<T> Required(std::shared_ptr<T> object) {
  if (!object) throw ComError(error::kFail, "Outlook gave no object");
  return object;
}

}  // namespace outlook
