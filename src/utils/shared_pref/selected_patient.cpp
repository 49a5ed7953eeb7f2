/*
 * Keeps a pointer to the shared preferences store, null until init() runs.
 */
#include "utils/shared_pref/selected_patient.h"

PreferencesStore *SelectedPatient::selected = nullptr;

PreferencesStore &SelectedPatient::init()
{
    selected = &PreferencesStore::shared();
    return *selected;
}
