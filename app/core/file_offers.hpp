// Files handed to the user: with the desktop host present they go through its file commands; in a plain
// browser (--serve) the application keeps the bytes under a one-time token and the page fetches them,
// offering a download or opening a new tab. The page releases its temporary address after the offer's
// lifetime; the application drops a file once fetched, or unfetched after that lifetime.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace ornaki {

class Reply;
class Router;
struct AppState;

enum class OfferMode {
    Download, // saved by the browser under `fileName`
    NewTab,   // opened in a new tab; downloaded under `fileName` when the browser refuses the tab
};

struct OfferedFile
{
    std::string fileName;
    std::string contentType;
    std::string bytes;
    std::chrono::system_clock::time_point until;
};

// Keeps the file and adds to the reply what makes the page fetch it. Lifetimes: 30 s for the report
// downloads, 60 s for a document opened in a tab.
void offerFile(Reply& reply, OfferMode mode, std::string fileName, std::string contentType, std::string bytes,
               std::chrono::seconds lifetime);

// GET /fichier?jeton=…: the kept file, once.
void registerFileOfferRoutes(Router& router);

// "Téléchargements du navigateur / {file name}": where a browser download is said to be.
std::string browserDownloadPath(std::string_view fileName);

} // namespace ornaki
