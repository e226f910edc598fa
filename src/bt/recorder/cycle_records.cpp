/*
 * Converts cycle reports, cycle outcomes and the recorder status to JSON, and reads a report back
 * from it. The value functions build boost::json objects, while the text functions write through a
 * JsonText; a shared helper on each side produces the report wherever it is nested. An outcome is
 * a variant of report or message, and its alternative decides which key or which non-null field
 * appears. Absent optional fields are written as null and not left out, so a reader finds the same
 * keys in each status.
 */
#include "bt/recorder/cycle_records.hpp"

#include <array>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "readers/json_cursor.hpp"
#include "types/json_read.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

using Failure = std::optional<std::string>;

// The position of a name here is the index the switch in read_report receives, so the two must be
// reordered together. Otherwise a count could land in another field of the same type without an
// error.
constexpr std::array<std::string_view, 5> report_keys{"started_ms", "finished_ms", "eligible", "written", "failed"};
// One flag per key, in the same order: a report lacking one of the five values is refused and not
// filled with zeros.
constexpr std::array<bool, 5> report_required{true, true, true, true, true};

Failure read_report(readers::JsonCursor& in, CycleReport& out) {
  return in.record("struct CycleReport", report_keys, report_required, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.started_ms, in.i64());
      case 1: return types::assign_read(out.finished_ms, in.i64());
      case 2: return types::assign_read(out.eligible, in.u64());
      case 3: return types::assign_read(out.written, in.u64());
      // Index 4, "failed". A sixth key would also end up here unless it gets a case of its own.
      default: return types::assign_read(out.failed, in.u64());
    }
  });
}

// Writes the report object alone, without a key, so it serves both as a whole document and as a
// nested value. When nesting, the caller must have written the key first.
void write_report(types::JsonText& json, const CycleReport& report) {
  json.begin_object()
      .key("started_ms").i64(report.started_ms)
      .key("finished_ms").i64(report.finished_ms)
      .key("eligible").u64(report.eligible)
      .key("written").u64(report.written)
      .key("failed").u64(report.failed)
      .end_object();
}

// Wraps the content or a null in the same type, which lets an object keep its key when the
// optional is empty.
template <class T>
boost::json::value or_null(const std::optional<T>& value) {
  return value ? boost::json::value(*value) : boost::json::value(nullptr);
}

}  // namespace

std::expected<CycleReport, std::string> cycle_report_from_value(const boost::json::value& value) {
  return readers::read_value<CycleReport>(value, read_report);
}

boost::json::value cycle_report_to_value(const CycleReport& report) {
  return boost::json::object{{"started_ms", report.started_ms}, {"finished_ms", report.finished_ms},
                             {"eligible", report.eligible},     {"written", report.written},
                             {"failed", report.failed}};
}

std::string cycle_report_text(const CycleReport& report) {
  types::JsonText json;
  write_report(json, report);
  return json.take();
}

// The variant has two alternatives, so when it holds no report, the message is the one left to
// take.
boost::json::value cycle_result_to_value(const CycleResult& result) {
  if (const auto* report = std::get_if<CycleReport>(&result)) {
    return boost::json::object{{"Ok", cycle_report_to_value(*report)}};
  }
  return boost::json::object{{"Err", std::get<std::string>(result)}};
}

std::string cycle_result_text(const CycleResult& result) {
  types::JsonText json;
  json.begin_object();
  if (const auto* report = std::get_if<CycleReport>(&result)) {
    json.key("Ok");
    write_report(json, *report);
  } else {
    json.key("Err").str(std::get<std::string>(result));
  }
  json.end_object();
  return json.take();
}

// Unlike the Ok/Err form, both keys are present after either outcome and exactly one of them is
// non-null. A failed cycle therefore stores a null report together with its message.
boost::json::value recorder_last_value(const CycleResult& result) {
  if (const auto* report = std::get_if<CycleReport>(&result)) {
    return boost::json::object{{"cycle", cycle_report_to_value(*report)}, {"error", nullptr}};
  }
  return boost::json::object{{"cycle", nullptr}, {"error", std::get<std::string>(result)}};
}

boost::json::value recorder_status_to_value(const RecorderStatus& status) {
  boost::json::value progress = nullptr;
  if (status.progress) {
    // The pair becomes a two-element array, done first: 3 of 150 coins gives [3,150].
    progress = boost::json::array{status.progress->first, status.progress->second};
  }
  return boost::json::object{
      {"running", status.running},
      {"owner", or_null(status.owner)},
      {"last_cycle", status.last_cycle ? cycle_report_to_value(*status.last_cycle) : boost::json::value(nullptr)},
      {"last_error", or_null(status.last_error)},
      {"progress", std::move(progress)}};
}

std::string recorder_status_text(const RecorderStatus& status) {
  types::JsonText json;
  json.begin_object().key("running").boolean(status.running).key("owner");
  status.owner ? json.str(*status.owner) : json.null();
  json.key("last_cycle");
  // write_report returns nothing, and a conditional expression with one void side needs the other
  // to be void as well, hence the cast around null().
  status.last_cycle ? write_report(json, *status.last_cycle) : void(json.null());
  json.key("last_error");
  status.last_error ? json.str(*status.last_error) : json.null();
  json.key("progress");
  if (status.progress) {
    json.begin_array().u64(status.progress->first).u64(status.progress->second).end_array();
  } else {
    json.null();
  }
  json.end_object();
  return json.take();
}

}  // namespace kestrune::bt
