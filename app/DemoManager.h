// The demonstration screen shown until the game's own screens exist: pictures, rich text with
// accents and colour tags, a button, an animator clip, an OutElastic tween and the cover fade.
#pragma once

#include "runtime/Components.h"
#include "runtime/Tween.h"

namespace truco::app {

class DemoManager : public runtime::ComponentOf<DemoManager, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "DemoManager";
  static constexpr const char* kSceneName = "Demo";
  std::string_view TypeName() const override { return kTypeName; }

  void BindMethods() override;
  void Start() override;
  void OnPlay();
  void ShowPanel();
  int presses() const { return presses_; }

 private:
  int presses_ = 0;
  runtime::Sequence hop_;
};

void RegisterDemo();

}  // namespace truco::app
