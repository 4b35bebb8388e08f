#pragma once
// The address of one object as the page sends it: "context", "kind" (a KindRef), "namespace" (absent or null: none)
// and "name".
#include "app/args.hpp"
#include "commands/objects.hpp"

namespace qm::app {

inline ObjectAddress object_address(ArgDecoder& args) {
  ObjectAddress address;
  address.context = args.text("context");
  address.kind = args.kind_ref("kind");
  address.namespace_name = args.optional_text("namespace");
  address.name = args.text("name");
  return address;
}

}  // namespace qm::app
