/*
 * Each location is looked up independently, so an unset variable leaves just its own field empty.
 */
#include "core/module/ca_locations.hpp"

namespace kelp::net_module {

CaLocations ChooseCaLocations(const EnvLookup& env) {
  CaLocations locations;
  if (const char* file = env("SSL_CERT_FILE")) locations.file = file;
  if (const char* dir = env("SSL_CERT_DIR")) locations.dir = dir;
  return locations;
}

}  // namespace kelp::net_module
