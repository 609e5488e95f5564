// The scheduler as a runtime component: the scene object "__EngineThreading" that survives
// scene changes, drives EngineThreading every frame (main-thread drain, then the routine
// runner) and stops the worker pool when the application quits.
#pragma once

#include <string_view>

#include "runtime/Object.h"

namespace truco::runtime {
class Runtime;
}

namespace Tools::Concurrency {

class EngineThreadingComponent
    : public truco::runtime::ComponentOf<EngineThreadingComponent, truco::runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "EngineThreading";
  static constexpr std::string_view kObjectName = "__EngineThreading";

  EngineThreadingComponent() = default;
  EngineThreadingComponent(const EngineThreadingComponent& other) = default;
  ~EngineThreadingComponent() override;

  std::string_view TypeName() const override { return kTypeName; }
  void Update() override;
  void OnApplicationQuit() override;

  // Makes sure the scheduler object and the worker pool exist. The first call looks for
  // scheduler components among the scene's active objects (with several, it logs "More than one
  // scheduler in the scene!" and takes the first) or makes the object; later calls keep that
  // one. The pool gets one worker per processor of the runtime's device.
  static void EnsureCreated(truco::runtime::Runtime& runtime);

  // The component that drives the scheduler; null until EnsureCreated ran (and again once that
  // component is gone).
  static EngineThreadingComponent* instance();

  // Lets scene files name the component ("EngineThreading").
  static void Register();
};

}  // namespace Tools::Concurrency
