// Every subsystem's routes and screens, registered once at start.
#include "commerce/finances.hpp"
#include "commerce/sales.hpp"
#include "core/backup.hpp"
#include "core/file_offers.hpp"
#include "core/router.hpp"
#include "health/health.hpp"
#include "health/reproduction.hpp"
#include "health/weighings.hpp"
#include "inventory/processing.hpp"
#include "inventory/production.hpp"
#include "land/weather.hpp"
#include "inventory/stocks.hpp"
#include "land/land.hpp"
#include "land/map.hpp"
#include "land/weather.hpp"
#include "livestock/animals.hpp"
#include "livestock/breeders.hpp"
#include "livestock/herds.hpp"
#include "organisation/personnel.hpp"
#include "organisation/equipment.hpp"
#include "organisation/logistics.hpp"
#include "organisation/quality.hpp"
#include "organisation/trainings.hpp"
#include "organisation/users.hpp"
#include "reports/alerts.hpp"
#include "reports/dashboard.hpp"
#include "reports/reports.hpp"

namespace ornaki {

void registerModules(Router& router)
{
    registerBreederScreens(router);
    registerHerdScreens(router);
    registerAnimalScreens(router);
    registerHealthScreens(router);
    registerFinanceScreens(router);
    registerTrainingScreens(router);
    registerQualityScreens(router);
    registerWeighingScreens(router);
    registerReproductionScreens(router);
    registerProcessingScreens(router);
    registerUserScreens(router);
    registerWeatherScreens(router);
    registerBackupRoutes(router);
    registerStockScreens(router);
    registerFeedScreens(router);
    registerPastureScreens(router);
    registerRotationScreens(router);
    registerPersonnelScreens(router);
    registerEquipmentScreens(router);
    registerLogisticsScreens(router);
    registerFileOfferRoutes(router);
    registerAlertScreens(router);
    registerDashboardScreens(router);
    registerSalesScreens(router);
    registerProductionScreens(router);
    registerReportScreens(router);
    registerMapScreens(router);
}

} // namespace ornaki
