// The stages of build_snapshot, in the order it runs them on one result.
#pragma once

#include <string>
#include <string_view>

#include "bt/snapshot/snapshot_inputs.hpp"
#include "bt/snapshot/snapshot_result.hpp"

namespace kestrune::bt::snapshot_stages {

// Replaces the field's note.
void set_note(SnapshotResult& result, std::string_view field, Quality q, std::string text);
// The grade of the field's note, missing without one.
Quality quality_of(const SnapshotResult& result, std::string_view field);

// Price, volumes, funding, basis, open interest, ratios, taker flow, RSI, volatility and the weekly median.
void market_fields(const SnapshotInputs& inputs, SnapshotResult& result);
// Market cap, FDV, supplies and the ATH; answers the grade of the FDV for the derived ratios.
Quality valuation(const SnapshotInputs& inputs, SnapshotResult& result);
// The values of a snapshot recorded at most 15 minutes before the cursor, where present.
void recorded_overlay(const db::Snapshot& recorded, SnapshotResult& result);
// The ratios of the final values, each graded by its worst input.
void derived_ratios(Quality fdv_quality, SnapshotResult& result);

}  // namespace kestrune::bt::snapshot_stages
