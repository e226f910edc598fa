// The reply of the statistics panel for one symbol, built from its gathered inputs: the catalogue rows in their
// fixed order (the CoinGecko rows left out for a TradFi symbol), the stress score, the notes and the price.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/json/object.hpp>

#include "stats/metrics.hpp"
#include "stats/stats_inputs.hpp"

namespace kestrune::stats {

// {key, label, value, unit, tag, note}; value null when absent or not finite.
boost::json::object metric_row(std::string_view key, std::string_view label, Metric value, std::string_view unit,
                               std::string_view tag, std::string_view note);

// {baseline_ok, baseline_error, class, narrative, price, rows, stress, symbol, ts} with ts = now_ms; the error
// says why the CoinGecko baseline is missing, null while it is there.
boost::json::object build_stats_reply(const StatsInputs& inputs, std::int64_t now_ms);

}  // namespace kestrune::stats
