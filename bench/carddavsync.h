#ifndef ORVELBENCH_CARDDAVSYNC_H
#define ORVELBENCH_CARDDAVSYNC_H

#include <string>

namespace OrvelBench
{

// Registers the CardDAV source's syncs against a Radicale of the run's own, at each size:
// "carddav_floor/<cards>" (one addressbook-query REPORT of every card, the same HTTP client),
// "carddav_initial/<cards>" (a first sync into an empty cache), "carddav_vdirsyncer/<cards>"
// (vdirsyncer syncing the same book into an empty folder) and "carddav_after_change/<cards>"
// (a sync, by a source new to the process, after one card changed on the server; counters
// "requests" and "cards"). Nothing is registered without radicale; see cardDavSkipped().
void registerCardDavSync(bool full);

// Stops the server of the last size; before the application goes.
void stopCardDavServer();

// Why the figure, or its vdirsyncer rows, were left out; empty when nothing was.
std::string cardDavSkipped();

}

#endif
