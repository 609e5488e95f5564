/*
 * Keeps one lazily built copy of six integers, loaded from the settings once, changed in memory
 * through public fields, and written back only by SaveData or ResetData.
 */
#include "trivia/TriviaPlayerData.h"

#include <memory>

#include "runtime/Runtime.h"
#include "runtime/Settings.h"

namespace truco::trivia {
namespace {

std::unique_ptr<TriviaPlayerData>& Slot() {
  static std::unique_ptr<TriviaPlayerData> instance;
  return instance;
}

}  // namespace

// Keeps the address of the settings, which must outlive this object because SaveData writes
// through it.
TriviaPlayerData::TriviaPlayerData(runtime::Settings& settings) : settings_(&settings) {
  trial1 = settings.GetInt("trial1", 0);
  trial2 = settings.GetInt("trial2", 0);
  trial3 = settings.GetInt("trial3", 0);
  indx1 = settings.GetInt("indx1", 0);
  indx2 = settings.GetInt("indx2", 0);
  indx3 = settings.GetInt("indx3", 0);
}

TriviaPlayerData& TriviaPlayerData::Instance(runtime::Settings& settings) {
  if (!Slot()) Slot() = std::make_unique<TriviaPlayerData>(settings);
  return *Slot();
}

TriviaPlayerData& TriviaPlayerData::Instance(runtime::Runtime& runtime) {
  // An existing object is returned without asking the runtime for its settings.
  if (Slot()) return *Slot();
  return Instance(runtime.settings());
}

void TriviaPlayerData::ForgetInstance() {
  // Destroys the object, so references obtained earlier from Instance dangle; unsaved field
  // changes are lost.
  Slot().reset();
}

void TriviaPlayerData::SaveData() {
  settings_->SetInt("trial1", trial1);
  settings_->SetInt("trial2", trial2);
  settings_->SetInt("trial3", trial3);
  settings_->SetInt("indx1", indx1);
  settings_->SetInt("indx2", indx2);
  settings_->SetInt("indx3", indx3);
}

void TriviaPlayerData::ResetData() {
  trial1 = trial2 = trial3 = 0;
  // -1 marks no question, since 0 is itself a row.
  indx1 = indx2 = indx3 = -1;
  SaveData();
}

}  // namespace truco::trivia
