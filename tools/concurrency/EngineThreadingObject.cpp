/*
 * Ties the scheduler to the runtime's scene: one chosen component, held in a static pointer,
 * passes frame and quit events on to EngineThreading. EnsureCreated finds or creates that
 * component, then supplies the processor count and has the pool built. Further instances ignore
 * both events.
 */
#include "tools/concurrency/EngineThreadingObject.h"

#include <vector>

#include "engine/Log.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "tools/concurrency/EngineThreading.h"

namespace Tools::Concurrency {

namespace {
EngineThreadingComponent*& Instance() {
  static EngineThreadingComponent* instance = nullptr;
  return instance;
}
}  // namespace

EngineThreadingComponent::~EngineThreadingComponent() {
  // Destroying a spare component must not unseat the chosen one. Once the chosen one is gone, the
  // next EnsureCreated searches again.
  if (Instance() == this) Instance() = nullptr;
}

EngineThreadingComponent* EngineThreadingComponent::instance() {
  return Instance();
}

void EngineThreadingComponent::Update() {
  // Only the scheduler's own component drives it, so a second one never doubles the frames.
  if (Instance() != this) return;
  EngineThreading::Update(runtime().time().deltaTime);
}

void EngineThreadingComponent::OnApplicationQuit() {
  // A spare component's quit event must not stop the shared pool.
  if (Instance() == this) EngineThreading::OnApplicationQuit();
}

void EngineThreadingComponent::EnsureCreated(truco::runtime::Runtime& runtime) {
  if (Instance() == nullptr) {
    std::vector<EngineThreadingComponent*> found;
    runtime.VisitAll(false, [&](const truco::runtime::GameObject& object) {
      for (const auto& component : object.components()) {
        if (auto* scheduler = dynamic_cast<EngineThreadingComponent*>(component.get())) {
          found.push_back(scheduler);
        }
      }
      return true;
    });
    if (found.size() > 1) truco::log::Line("More than one scheduler in the scene!");
    EngineThreadingComponent* scheduler = nullptr;
    if (!found.empty()) {
      scheduler = found.front();
    } else {
      truco::runtime::GameObject& object = runtime.CreateObject(std::string(kObjectName));
      scheduler = &object.AddComponent<EngineThreadingComponent>();
    }
    Instance() = scheduler;
    runtime.DontDestroyOnLoad(scheduler->gameObject());  // its top-level object
  }
  const int processors = runtime.processorCount();
  // Set before the pool is requested, because the build reads it. The count is captured by value,
  // so the callback keeps no reference to runtime.
  EngineThreading::SetProcessorCountSource([processors] { return processors; });
  EngineThreading::EnsureCreated();
}

void EngineThreadingComponent::Register() {
  truco::runtime::ComponentRegistry::Register<EngineThreadingComponent>();
}

}  // namespace Tools::Concurrency
