#pragma once
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <filesystem>
#include <string>

namespace qm {

// The empty kubeconfig record: no entries, no current context, no kind or version.
boost::json::object empty_kubeconfig_record();

// One YAML document as a kubeconfig record. Checks the shape of the members the program uses ("clusters",
// "users" and "contexts" are arrays of {name, cluster|user|context}, the texts are texts, ...) and normalises it:
// null members are absent, an empty "current-context" is absent, the three arrays are always present. Unknown
// members are kept. The error describes where the document does not fit.
boost::system::result<boost::json::object, std::string> kubeconfig_record_from_document(boost::json::value document);

// Joins relative file references to `folder`: the certificate-authority of every cluster, the
// client-certificate, client-key and tokenFile of every user, and an exec command when it contains "/" (a bare
// program name is looked up on PATH). Absolute and empty references stay as they are.
void make_file_references_absolute(boost::json::object& record, const std::filesystem::path& folder);

// Merges a later record into an earlier one: the earlier value of every member wins, named entries of clusters,
// users and contexts are added only when the name is new. Records that both name a kind (or an apiVersion) and
// disagree are not merged, and `into` is left as it was; the error is the kubeconfig mismatch text.
boost::system::result<void, std::string> merge_kubeconfig_records(boost::json::object& into,
                                                                  const boost::json::object& later);

// The first entry of a named list ("clusters", "users", "contexts") with this name, or null.
const boost::json::object* find_named_entry(const boost::json::object& record, std::string_view list,
                                            std::string_view name);

}  // namespace qm
