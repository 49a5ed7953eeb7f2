/*
 * Takes the shared store into `bFilter`, which is null before init().
 */
#include "utils/shared_pref/branch_filter.h"

PreferencesStore *BranchFilter::bFilter = nullptr;

PreferencesStore &BranchFilter::init()
{
    bFilter = &PreferencesStore::shared();
    return *bFilter;
}
