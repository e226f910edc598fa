/*
 * Builds the pack's JSON in two parallel ways: the serialize methods append to one shared text
 * writer, and the *_to_value functions return boost::json values. Both nest alike, a status
 * holding the progress and two case counts, and the progress holding two target counts, with each
 * inner object left to the helper for its record. A key added on one side has to be added on the
 * other, and to script_type in the header, or the two forms and the page's typings drift apart.
 */
#include "bt/pack_status.hpp"

#include <boost/json/object.hpp>

#include "types/json_write.hpp"

namespace kestrune::bt {

void PackCount::serialize(types::JsonText& out) const {
  out.begin_object().key("target").u64(target).key("downloaded").u64(downloaded).end_object();
}

// The nested counts write a bare object without a key, so the key has to go into the writer just
// before each of them.
void PackProgress::serialize(types::JsonText& out) const {
  out.begin_object().key("running").boolean(running).key("majors");
  majors.serialize(out);
  out.key("shitcoins");
  shitcoins.serialize(out);
  out.key("failures").u64(failures).key("last_error");
  // The key is already in the writer, so either branch must add exactly one value, or the text
  // stops being valid JSON.
  if (last_error) {
    out.str(*last_error);
  } else {
    out.null();
  }
  out.end_object();
}

void serialize_case_count(const db::CaseCount& count, types::JsonText& out) {
  out.begin_object().key("total").i64(count.total).key("unused").i64(count.unused).end_object();
}

void PackStatus::serialize(types::JsonText& out) const {
  out.begin_object().key("progress");
  progress.serialize(out);
  out.key("majors");
  serialize_case_count(majors, out);
  out.key("shitcoins");
  serialize_case_count(shitcoins, out);
  out.key("offline").boolean(offline).key("db_bytes").u64(db_bytes).end_object();
}

std::string PackStatus::to_json() const {
  types::JsonText out;
  serialize(out);
  return out.take();
}

boost::json::value pack_count_to_value(const PackCount& count) {
  return boost::json::object{{"target", count.target}, {"downloaded", count.downloaded}};
}

boost::json::value pack_progress_to_value(const PackProgress& progress) {
  // Starts as null so that the key is present even without an error, as the typing `string | null`
  // expects.
  boost::json::value last_error = nullptr;
  if (progress.last_error) {
    last_error = *progress.last_error;
  }
  return boost::json::object{{"running", progress.running},
                             {"majors", pack_count_to_value(progress.majors)},
                             {"shitcoins", pack_count_to_value(progress.shitcoins)},
                             {"failures", progress.failures},
                             {"last_error", std::move(last_error)}};
}

boost::json::value case_count_to_value(const db::CaseCount& count) {
  return boost::json::object{{"total", count.total}, {"unused", count.unused}};
}

boost::json::value pack_status_to_value(const PackStatus& status) {
  return boost::json::object{{"progress", pack_progress_to_value(status.progress)},
                             {"majors", case_count_to_value(status.majors)},
                             {"shitcoins", case_count_to_value(status.shitcoins)},
                             {"offline", status.offline},
                             {"db_bytes", status.db_bytes}};
}

}  // namespace kestrune::bt
