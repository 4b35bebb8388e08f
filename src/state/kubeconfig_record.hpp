#pragma once
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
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

// Merges kubeconfig records in order: the first is the start and each later one is merged into the result. The
// earlier value of every member wins; clusters, users and contexts gain, in order, the later entries whose names
// they do not hold yet. The names held are kept, so merging many records costs time in proportion to their size.
class KubeconfigMerger {
 public:
  explicit KubeconfigMerger(boost::json::object first);

  // Records that both name a kind (or an apiVersion) and disagree are not merged and the result stays as it was;
  // the error is the kubeconfig mismatch text.
  boost::system::result<void, std::string> merge(const boost::json::object& later);

  const boost::json::object& result() const { return result_; }
  boost::json::object take() && { return std::move(result_); }

 private:
  boost::json::object result_;
  std::array<std::set<std::string, std::less<>>, 3> names_;  // held names of clusters, users, contexts
};

// The first entry of a named list ("clusters", "users", "contexts") with this name, or null.
const boost::json::object* find_named_entry(const boost::json::object& record, std::string_view list,
                                            std::string_view name);

// The first entry of each name in one named list, for many lookups. Refers into `record`, which must outlive it.
class NamedEntryIndex {
 public:
  NamedEntryIndex(const boost::json::object& record, std::string_view list);
  const boost::json::object* find(std::string_view name) const;

 private:
  std::map<std::string_view, const boost::json::object*, std::less<>> first_;
};

}  // namespace qm
