#ifndef ORVELBENCH_DUPLICATEQUALITY_H
#define ORVELBENCH_DUPLICATEQUALITY_H

#include <QString>

#include <functional>

namespace OrvelBench
{
class Collector;

/**
 * Registers "quality/<rules>/<contacts>": the duplicates finder under each set of rules on a
 * labelled address book whose true persons are known, with precision, recall and time. The
 * exact name rule, the specified default, is the time baseline. @p releaseModels is called
 * before each, so that no other persons model shares the data source's monitor.
 */
void registerDuplicateQuality(bool full, const std::function<void()> &releaseModels);

/** Prints the quality table of the runs registered above, when any ran. */
void printDuplicateQuality(const Collector &collector);

/**
 * Writes the labelled set of 20,000 contacts into @p folder: one vCard 3.0 file per contact in
 * "addressbook/", and "truth.tsv", one line per contact: the card's UID and its true person.
 * Returns an exit status.
 */
int writeDuplicateDataset(const QString &folder);

}

#endif
