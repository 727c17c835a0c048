// Every subsystem's routes and screens, registered once at start: by subsystem, in the order the sidebar
// first shows them, then the routes of the frame's own tools.
#include "alerts/alerts.hpp"
#include "commerce/finances.hpp"
#include "commerce/sales.hpp"
#include "consolidation/consolidation.hpp"
#include "core/backup.hpp"
#include "core/file_offers.hpp"
#include "core/router.hpp"
#include "dashboard/dashboard.hpp"
#include "decision/decision.hpp"
#include "health/health.hpp"
#include "health/reproduction.hpp"
#include "health/weighings.hpp"
#include "inventory/processing.hpp"
#include "inventory/production.hpp"
#include "inventory/stocks.hpp"
#include "land/land.hpp"
#include "livestock/animals.hpp"
#include "livestock/breeders.hpp"
#include "livestock/herds.hpp"
#include "map/map.hpp"
#include "organisation/equipment.hpp"
#include "organisation/logistics.hpp"
#include "organisation/personnel.hpp"
#include "organisation/quality.hpp"
#include "organisation/trainings.hpp"
#include "organisation/users.hpp"
#include "reports/reports.hpp"
#include "weather/weather.hpp"

namespace ornaki {

void registerModules(Router& router)
{
    // Start screen and alerts.
    registerDashboardScreens(router);
    registerAlertScreens(router);
    // Livestock: breeders and farms, herds, animals.
    registerBreederScreens(router);
    registerHerdScreens(router);
    registerAnimalScreens(router);
    // Land: pastures, then their rotation.
    registerPastureScreens(router);
    registerRotationScreens(router);
    registerMapScreens(router);
    // Health: care, reproduction, weighings.
    registerHealthScreens(router);
    registerReproductionScreens(router);
    registerWeighingScreens(router);
    // Inventory: production, feed, stocks, processing.
    registerProductionScreens(router);
    registerFeedScreens(router);
    registerStockScreens(router);
    registerProcessingScreens(router);
    // Decision support, read-only over the registers: business intelligence, the advisor, forecasts, the
    // national dashboard.
    registerIntelligenceScreens(router);
    registerAdvisorScreens(router);
    registerForecastScreens(router);
    registerNationalScreens(router);
    // Commerce: sales and purchases, the finance screen.
    registerSalesScreens(router);
    registerFinanceScreens(router);
    // Reports.
    registerReportScreens(router);
    // Organisation.
    registerEquipmentScreens(router);
    registerPersonnelScreens(router);
    registerLogisticsScreens(router);
    registerTrainingScreens(router);
    registerQualityScreens(router);
    registerWeatherScreens(router);
    registerUserScreens(router);
    // The frame's own tools: backups (settings) and files offered to the browser.
    registerBackupRoutes(router);
    registerFileOfferRoutes(router);
    // Consolidation: the installation's identity (kept through restores), its settings section and the push.
    consolidation::registerConsolidationRoutes(router);
}

} // namespace ornaki
