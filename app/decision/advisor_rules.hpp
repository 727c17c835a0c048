// The smart advisor's rules: recommendations worked out from the quality, logistics and processing
// registers and from the livestock (the alerts engine's list, fertility, growth, global stocking).
#pragma once

#include "decision/decision_rules.hpp"

#include <string>
#include <vector>

namespace ornaki::decision {

struct Conseil
{
    std::string id;
    std::string priorite; // "Urgent", "Attention" or "Information"
    std::string domaine;
    std::string titre;
    std::string explication;
    std::string recommandation;
};

// The three operational sources in their order: "Qualité", "Logistique", "Transformation".
std::vector<Source> advisorSources(Registers& registers);

// Every alert of the day as a recommendation, then fertility, growth and global stocking.
std::vector<Conseil> buildLivestockAdvice(Registers& registers, std::string_view today);

// The operational rules alone, in their order, unsorted.
std::vector<Conseil> operationalAdvice(const std::vector<const json::object*>& quality,
                                       const std::vector<const json::object*>& logistics,
                                       const std::vector<const json::object*>& processing);
// `operational` with the livestock advice appended, the "nothing to analyse" (when no source has a row) and
// "nothing detected" entries, sorted by priority (stable).
std::vector<Conseil> withLivestockAdvice(std::vector<Conseil> operational, std::vector<Conseil> livestock,
                                         bool noSourceRows);
// The operational rules, the livestock advice appended, the "nothing to analyse" and "nothing detected"
// entries, sorted by priority (stable).
std::vector<Conseil> buildAdvice(const std::vector<const json::object*>& quality,
                                 const std::vector<const json::object*>& logistics,
                                 const std::vector<const json::object*>& processing, std::vector<Conseil> livestock);

} // namespace ornaki::decision
