#ifndef ORVELBENCH_STOREWATCH_H
#define ORVELBENCH_STOREWATCH_H

namespace OrvelBench
{

// Registers the benchmarks of noticing another connection's commit to the person database:
// "store_watch/<links>" (the CPU the store spends on it) and "store_read/<links>" (reading
// every link once, its baseline).
void registerStoreWatch(bool full);

}

#endif
