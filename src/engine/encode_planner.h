// The encode decisions that follow from a plan and a source: the quality preset turned into rates,
// the HDR presentation and the encoder that keeps the source's signal.
//
// One pure function, used by the encode job, the item details and everything that shows what an
// encode will do, so that none of them decides again on its own. It runs nothing and logs nothing:
// the Status Log lines the decisions owe come back with them, for the job to write.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/encode_plan.h"
#include "policy/quality_plan.h"

namespace trevana {

struct EncodeDecisions {
  // The plan after the decisions: a named quality preset's speed, CRF and explicit rates
  // (video_rate_mode "Custom", auto_crf off); the encoder (and speed) that keeps the source's
  // signal; "hdr_mode" naming a dynamic source's kind when the plan preserves it.
  EncodePlan plan;
  // What the named quality preset asks of this source; nothing for "Custom".
  std::optional<QualityPlan> quality;
  bool sdr_expansion = false;  // SDR BT.709 expanded into HDR10
  bool source_hdr = false;
  int source_bit_depth = 8;
  // Status Log lines, in order ("🎨 Using hevc_nvenc to preserve ...").
  std::vector<std::string> notes;
};

// `probe_record` is the source's probe record; `file_name` names the source
// in the notes. Never throws for odd record values.
EncodeDecisions decide_encode(const EncodePlan& plan, const ProbeRecord& probe_record,
                              const std::string& file_name);

}  // namespace trevana
