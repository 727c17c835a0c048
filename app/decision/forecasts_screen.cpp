#include "decision/decision.hpp"
namespace ornaki {
void registerForecastScreens(Router&)
{
}
} // namespace ornaki
