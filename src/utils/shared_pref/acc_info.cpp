/*
 * Points `acc`, null until init() runs, at the program's shared store.
 */
#include "utils/shared_pref/acc_info.h"

PreferencesStore *AccInfo::acc = nullptr;

PreferencesStore &AccInfo::init()
{
    acc = &PreferencesStore::shared();
    return *acc;
}
