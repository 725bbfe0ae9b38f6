/*
 * Tests scope membership by walking inward through nested scoped identifiers, comparing the scope
 * at each level.
 */
#include "runtime/effect_id.h"

namespace tarnwick::runtime {

bool EffectID::belongsTo(const EffectID& scope) const {
  for (const EffectID* id = this;;) {
    const auto* scoped = id->get<ScopedEffectID>();
    if (scoped == nullptr) return false;
    if (scoped->scope == scope) return true;
    id = &scoped->inner;
  }
}

}  // namespace tarnwick::runtime
