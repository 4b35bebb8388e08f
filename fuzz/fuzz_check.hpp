#pragma once
// What every fuzz target shares: the input as text, a broken property reported as a crash, a temporary folder that
// goes with the process, and the value equality that the readers' round trips keep.
#include <boost/json/value.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace qm::fuzz {

inline std::string_view input_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A property that does not hold ends the run as a crash, so that libFuzzer keeps the input.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// A new folder of this process's own under the temporary folder, removed when the process ends normally (each
// fuzzing process makes one).
inline std::filesystem::path own_temporary_folder(std::string_view name) {
  static std::vector<std::filesystem::path> made;
  const std::string leaf = "qm-fuzz-" + std::string(name) + "-XXXXXX";
  std::string pattern = (std::filesystem::temp_directory_path() / leaf).string();
  require(::mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
  if (made.empty()) {
    std::atexit([] {
      std::error_code ec;
      for (const auto& folder : made) std::filesystem::remove_all(folder, ec);
    });
  }
  made.emplace_back(pattern);
  return made.back();
}

// Two values are the same when they hold the same members, elements and texts, and numbers of the same value
// whatever their form: a double that is a whole number is written without a fraction and reads back as an integer.
// A number that is not finite is written as null in JSON; YAML keeps it (".nan" reads back as NaN, the same value
// though it compares unequal to itself).
inline bool same_value(const boost::json::value& a, const boost::json::value& b) {
  namespace json = boost::json;
  if (a.is_number() && b.is_number()) {
    if (a.is_double() || b.is_double()) {
      const double x = a.to_number<double>();
      const double y = b.to_number<double>();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a == b;  // int64 and uint64 compare by value
  }
  if (a.is_double() && !std::isfinite(a.get_double())) return b.is_null();
  if (b.is_double() && !std::isfinite(b.get_double())) return a.is_null();
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const json::array& x = a.get_array();
    const json::array& y = b.get_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!same_value(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const json::object& x = a.get_object();
    const json::object& y = b.get_object();
    if (x.size() != y.size()) return false;
    auto j = y.begin();
    for (auto i = x.begin(); i != x.end(); ++i, ++j) {
      if (i->key() != j->key() || !same_value(i->value(), j->value())) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace qm::fuzz
