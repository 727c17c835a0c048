#include "decision/decision.hpp"
namespace ornaki {
void registerIntelligenceScreens(Router&)
{
}
} // namespace ornaki
