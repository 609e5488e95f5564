// Readers of scene-file fields, for components' Load. Each leaves the target untouched when
// the key is absent and throws LoadError (through the context) on a value of the wrong type.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/Math.h"
#include "runtime/Scene.h"

namespace truco::runtime::format {

void Read(const nlohmann::json& fields, const char* key, float& out, const LoadContext& context);
void Read(const nlohmann::json& fields, const char* key, int& out, const LoadContext& context);
void Read(const nlohmann::json& fields, const char* key, bool& out, const LoadContext& context);
void Read(const nlohmann::json& fields, const char* key, std::string& out,
          const LoadContext& context);
void Read(const nlohmann::json& fields, const char* key, Vec2& out, const LoadContext& context);
void Read(const nlohmann::json& fields, const char* key, Vec3& out, const LoadContext& context);
void Read(const nlohmann::json& fields, const char* key, Color& out, const LoadContext& context);
void Read(const nlohmann::json& fields, const char* key, std::vector<std::string>& out,
          const LoadContext& context);

// "#rrggbb", "#rrggbbaa" or [r, g, b(, a)] with channels from 0 to 1. False when malformed.
bool ParseColor(const nlohmann::json& value, Color& out);
bool ParseHexColor(const std::string& text, Color& out);

}  // namespace truco::runtime::format
