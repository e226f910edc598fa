// The interpretive half of a statistics reply: the leverage-stress score (0 to 100, a weighted mean of
// components that each reach 100 at a stated extreme) and the short notes that explain the picture. Pure
// functions of the metric values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "stats/metrics.hpp"

namespace kestrune::stats {

struct StressComponent {
  std::string_view name;
  double weight = 0;
  double score = 0;  // a whole number from 0 to 100
  std::string_view desc;
  bool operator==(const StressComponent&) const = default;
};

struct Note {
  std::string_view tone;  // "bull", "bear", "warn" or empty
  std::string text;
  bool operator==(const Note&) const = default;
};

// Appends the component unless the measure is absent; the score is the measure held within 0..1, times 100,
// rounded half away from zero (a NaN measure scores 0).
void stress_component(std::vector<StressComponent>& list, std::string_view name, double weight, Metric measure,
                      std::string_view desc);
// The weighted mean of the scores, rounded; 0 for no component.
double stress_total(const std::vector<StressComponent>& list);
// "Calm", "Normal", "Elevated", "Stressed" or "Extreme".
std::string_view stress_label(double total);
void push_note(std::vector<Note>& list, std::string_view tone, std::string text);

std::vector<StressComponent> stress_components(const MetricValues& values);
// Never empty: without anything notable, one note says so.
std::vector<Note> stress_notes(const MetricValues& values);

// {components, label, score}, and the notes as [{text, tone}, ...].
boost::json::object stress_json(const std::vector<StressComponent>& components);
boost::json::array notes_json(const std::vector<Note>& notes);

}  // namespace kestrune::stats
