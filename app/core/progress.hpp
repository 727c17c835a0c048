// What a long operation (a backup, a restore, a base-map pack import, a PDF report, a spreadsheet import) is
// doing, for the page to show while it waits. The application's thread writes it; the host reads it without
// waiting behind that thread (the window answers `GET /progression` on its main thread, the local server
// outside the lock that serialises the application), so the page learns what is going on during the
// operation itself. One slot per process: the application answers one request at a time.
#pragma once

#include "http.hpp"

#include <string>
#include <string_view>

namespace ornaki::progress {

struct Snapshot
{
    bool active = false;
    double fraction = -1; // 0…1; below 0 when the operation cannot say how far it is
    std::string text;     // what is being done, its percentage added when known ("… 40 %")
};

// Called by the operation as it goes: `text` says what is being done ("Écriture de la sauvegarde…"),
// `fraction` how far (0…1, or below 0 when unknown).
void report(std::string_view text, double fraction = -1);
// The same step, further on: the text last reported with this fraction.
void advance(double fraction);
// The request is answered: nothing is under way any more.
void finish();
Snapshot current();

// The answer to `GET /progression`: {"actif":…,"fraction":…,"texte":"…"}, never cached.
// When the process was started with ORNAKI_PROGRESSION_PAUSE=1 (tests only), an operation stops at its first
// report until `GET /progression?reprendre=1` is asked, so a test sees it under way without timing guesses.
Response answer(const Request& request);
bool isRequest(std::string_view path);

} // namespace ornaki::progress
