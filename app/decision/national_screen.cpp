#include "decision/decision.hpp"
namespace ornaki {
void registerNationalScreens(Router&)
{
}
} // namespace ornaki
