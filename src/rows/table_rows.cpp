/*
 * Turns the cells of a server-side Table row into a display row. row_from_table_cells has
 * table_kind_cells pick and reshape the cells by kind, then hands them with the health class to
 * row_base_from_metadata, which may still override the health. Cells are read by the position of
 * the kind's server column, mapped through the ColumnIndex, so the numbers in the switch must keep
 * to the order of that kind's columns. The parsers for integers, ready pairs and restart ages
 * answer unreadable text with 0 or nothing instead of throwing, so one odd cell does not cost the
 * row.
 */
#include "rows/table_rows.hpp"

#include "codec/json.hpp"
#include "rows/health.hpp"
#include "rows/row_base.hpp"

#include <boost/json/value.hpp>

#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

namespace qm {
namespace {

// Every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

// Compares whole pieces, so "Ready" is found in "Ready,SchedulingDisabled" but not in
// "NotReady,SchedulingDisabled", where a substring search would find it. An empty text counts as
// one empty piece.
bool has_piece(std::string_view text, char separator, std::string_view piece) noexcept {
  for (;;) {
    const auto end = text.find(separator);
    if (text.substr(0, end) == piece) return true;
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 1);
  }
}

// "User:alice, User:bob, ServiceAccount:ns1/builder" from the three subject columns, each a list
// separated by ", ".
std::string binding_subjects(std::string_view users, std::string_view groups, std::string_view service_accounts) {
  std::string out;
  const std::pair<std::string_view, std::string_view> columns[] = {
      {"User", users}, {"Group", groups}, {"ServiceAccount", service_accounts}};
  for (auto [label, text] : columns) {
    // An empty column adds nothing, and the separator goes in only once something stands in out,
    // so the result has no leading ", ".
    while (!text.empty()) {
      const auto end = text.find(", ");
      const auto piece = text.substr(0, end);
      if (!piece.empty()) {
        if (!out.empty()) out += ", ";
        out.append(label).append(":").append(piece);
      }
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 2);
    }
  }
  return out;
}

// Seconds in one unit of an age; a year counts as 365 days flat, and any other letter makes the
// whole age unreadable in parse_restart_age.
std::optional<std::int64_t> unit_seconds(char unit) noexcept {
  switch (unit) {
    case 'd': return 86400;
    case 'h': return 3600;
    case 'm': return 60;
    case 's': return 1;
    case 'y': return 31536000;
    default: return std::nullopt;
  }
}

// RFC 3339 with whole seconds and "Z" for seconds since the epoch, within the years 0000 to 9999.
std::optional<std::string> format_utc_seconds(std::int64_t epoch_seconds) {
  constexpr std::int64_t first = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t last = 253402300799;   // 9999-12-31T23:59:59Z
  // The bounds keep the year to four digits, so the text is 20 characters long and fits the buffer
  // with its ending zero.
  if (epoch_seconds < first || epoch_seconds > last) return std::nullopt;
  std::int64_t day = epoch_seconds / 86400;
  std::int64_t second_of_day = epoch_seconds % 86400;
  // Division rounds toward zero, so times before 1970 need a step back: -1 gives day 0 and second
  // -1, corrected to day -1 and second 86399, which is 1969-12-31T23:59:59Z.
  if (second_of_day < 0) {
    second_of_day += 86400;
    --day;
  }
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                static_cast<int>(second_of_day % 60));
  return std::string(text);
}

struct KindCells {
  std::vector<std::string> cells;
  Health health = Health::neutral;
};

// Returns the cells in display order with the health class for one kind. last_restart is written
// only in the pod case. Where a text both decides the health and is moved into the cells, the
// health is worked out first, since a moved-from string can no longer be relied on to hold its
// text.
KindCells table_kind_cells(RowKind kind, ColumnIndex index, const boost::json::array& cells,
                           std::optional<std::string>& last_restart, std::chrono::system_clock::time_point now) {
  auto c = [&](std::size_t k) { return table_cell(index, cells, k); };
  auto c_int = [&](std::size_t k) { return table_cell_int(index, cells, k); };
  auto or_default = [](std::string text, std::string_view fallback) {
    return text.empty() ? std::string(fallback) : text;
  };
  switch (kind) {
    case RowKind::pod: {
      auto ready = c(0);
      auto status = c(1);
      const auto [ready_count, total] = parse_ready_pair(ready);
      // restarts.count is a view into this string, so the string must stay alive until the count
      // is copied into the cells.
      const auto restarts_text = c(2);
      const auto restarts = parse_restarts_cell(restarts_text);
      if (restarts.age_seconds) last_restart = timestamp_from_age(*restarts.age_seconds, now);
      const auto health = pod_health(status, ready_count, total);
      return {{std::move(ready), std::move(status), std::string(restarts.count), c(3), c(4)}, health};
    }
    case RowKind::node: {
      auto status = c(0);
      // A cordoned node reads "Ready,SchedulingDisabled", which sets both flags.
      const auto health = node_health(has_piece(status, ',', "Ready"), has_piece(status, ',', "SchedulingDisabled"));
      return {{std::move(status), or_default(c(1), "<none>"), c(2), c(3)}, health};
    }
    case RowKind::event:
    case RowKind::events_event: {
      auto type = c(0);
      const auto health = event_health(type);
      return {{std::move(type), c(1), c(2), or_default(c(3), "1"), c(4)}, health};
    }
    case RowKind::secret: return {{c(0), c(1)}, Health::neutral};
    case RowKind::config_map:
    case RowKind::service_account: return {{c(0)}, Health::neutral};
    case RowKind::namespace_: {
      auto status = c(0);
      const auto health = namespace_health(status);
      return {{std::move(status)}, health};
    }
    case RowKind::endpoints: {
      auto endpoints = c(0);
      const auto health = endpoints_health(!endpoints.empty());
      return {{std::move(endpoints)}, health};
    }
    case RowKind::service: {
      auto type = c(0);
      auto external = c(2);
      const auto health = service_health(type, !external.empty() && external != "<pending>");
      return {{std::move(type), c(1), or_default(std::move(external), "-"), replace_all(c(3), ',', " ")}, health};
    }
    case RowKind::persistent_volume: {
      auto status = c(3);
      const auto health = persistent_volume_health(status);
      return {{c(0), c(1), c(2), std::move(status), c(4)}, health};
    }
    case RowKind::persistent_volume_claim: {
      auto status = c(0);
      const auto health = persistent_volume_claim_health(status);
      return {{std::move(status), c(1), c(2), c(3), c(4)}, health};
    }
    case RowKind::deployment: {
      auto ready = c(0);
      const auto [ready_count, desired] = parse_ready_pair(ready);
      return {{std::move(ready), c(1), c(2), replace_all(c(3), ',', ", ")}, replica_health(ready_count, desired)};
    }
    case RowKind::stateful_set: {
      auto ready = c(0);
      const auto [ready_count, desired] = parse_ready_pair(ready);
      return {{std::move(ready), replace_all(c(1), ',', ", ")}, replica_health(ready_count, desired)};
    }
    // Column 2 goes in as the ready count and column 0 as the desired one, the same order as the
    // pair from a "2/3" cell.
    case RowKind::daemon_set: return {{c(0), c(1), c(2), c(3)}, replica_health(c_int(2), c_int(0))};
    case RowKind::replica_set: return {{c(0), c(1), c(2)}, replica_health(c_int(2), c_int(0))};
    case RowKind::job: {
      auto status = c(1);
      const auto health = job_status_health(status);
      return {{c(0), std::move(status)}, health};
    }
    case RowKind::horizontal_pod_autoscaler:
      return {{c(0), or_default(c(1), "1"), c(2), c(3)}, horizontal_pod_autoscaler_health(c_int(3), c_int(2))};
    case RowKind::ingress:
      return {{replace_all(c(0), ',', ", "), replace_all(c(1), ',', ", "), replace_all(c(2), ',', ", ")},
              Health::neutral};
    case RowKind::role_binding:
    case RowKind::cluster_role_binding: return {{c(0), binding_subjects(c(1), c(2), c(3))}, Health::neutral};
    case RowKind::cron_job:
    case RowKind::other: break;  // no server columns: these kinds never come here
  }
  return {{std::string()}, Health::neutral};
}

}  // namespace

std::string table_cell(ColumnIndex column_index, const boost::json::array& cells, std::size_t k) {
  if (k >= column_index.size() || column_index[k] >= cells.size()) return {};
  const auto& cell = cells[column_index[k]];
  if (cell.is_null()) return {};
  if (const auto* text = cell.if_string()) {
    if (*text == "<none>" || *text == "<unset>") return {};
    return std::string(*text);
  }
  // A number cell 3 becomes "3" here, which table_cell_int can then parse.
  return json_compact(cell);
}

std::int64_t parse_table_int(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) return magnitude <= max ? static_cast<std::int64_t>(magnitude) : 0;
  if (magnitude <= max) return -static_cast<std::int64_t>(magnitude);
  // 2^63 has no positive int64 value to negate, so the lowest value is returned directly:
  // "-9223372036854775808" reads in full, and one further down gives 0.
  return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : 0;
}

std::pair<std::int64_t, std::int64_t> parse_ready_pair(std::string_view text) noexcept {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return {parse_table_int(text), 0};
  auto rest = text.substr(slash + 1);
  return {parse_table_int(text.substr(0, slash)), parse_table_int(rest.substr(0, rest.find('/')))};
}

// "3 (5m ago)" splits at the first space into "3" and "(5m ago)"; dropping the bracket and the
// ending leaves "5m", or 300 seconds. An age that does not read leaves only age_seconds empty.
// count points into text, which the caller must keep alive.
RestartsCell parse_restarts_cell(std::string_view text) noexcept {
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return {text, std::nullopt};
  RestartsCell result{text.substr(0, space), std::nullopt};
  auto rest = text.substr(space + 1);
  while (rest.starts_with('(')) rest.remove_prefix(1);
  constexpr std::string_view ending = " ago)";
  if (rest.size() >= ending.size() && rest.ends_with(ending)) {
    result.age_seconds = parse_restart_age(rest.substr(0, rest.size() - ending.size()));
  }
  return result;
}

// Each unit letter closes a group: "2d3h" adds 2 * 86400 and 3 * 3600 to give 183600. Units may
// come in any order or repeat, as the groups are simply summed.
std::optional<std::int64_t> parse_restart_age(std::string_view age) noexcept {
  if (age.empty()) return std::nullopt;
  std::int64_t total = 0;
  std::int64_t number = 0;
  bool number_overflowed = false;
  bool pending_digits = false;
  bool any_group = false;
  for (char c : age) {
    if (c >= '0' && c <= '9') {
      // Overflow is remembered rather than returned at once, because it matters only if a unit
      // follows: digits left over after a group are ignored, however long.
      number_overflowed = number_overflowed || __builtin_mul_overflow(number, 10, &number) ||
                          __builtin_add_overflow(number, c - '0', &number);
      pending_digits = true;
      continue;
    }
    const auto unit = unit_seconds(c);
    if (!unit) return std::nullopt;
    std::int64_t seconds = 0;
    if (number_overflowed || __builtin_mul_overflow(number, *unit, &seconds) ||
        __builtin_add_overflow(total, seconds, &total)) {
      return std::nullopt;
    }
    number = 0;
    pending_digits = false;
    any_group = true;
  }
  // Trailing digits without a unit are ignored after a group, and make the whole age unreadable alone.
  if (pending_digits && !any_group) return std::nullopt;
  return total;
}

std::optional<std::string> timestamp_from_age(std::int64_t seconds, std::chrono::system_clock::time_point now) {
  const auto now_seconds = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  std::int64_t then = 0;
  // With now at 1000 and an age of 300 this gives 700, written as 1970-01-01T00:11:40Z. A
  // subtraction that overflows gives nothing, as does a year out of range.
  if (__builtin_sub_overflow(static_cast<std::int64_t>(now_seconds), seconds, &then)) return std::nullopt;
  return format_utc_seconds(then);
}

TableRow row_from_table_cells(RowKind kind, ColumnIndex column_index, const boost::json::array& cells,
                              const boost::json::value& metadata, std::chrono::system_clock::time_point now) {
  std::optional<std::string> last_restart;
  auto [row_cells, health] = table_kind_cells(kind, column_index, cells, last_restart, now);
  auto row = row_base_from_metadata(metadata, std::move(row_cells), health);
  row.last_restart = std::move(last_restart);
  return row;
}

}  // namespace qm
