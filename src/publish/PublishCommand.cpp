/*
 * Turns the publish command line and the configuration into one run of the publisher. The options
 * are parsed into a PublishRequest, WithSettings fills its gaps from the configuration, MakeSinks
 * builds the broker's and the database's sinks from the result, and RunPublish hands them to a
 * Publisher and blocks until it ends. The merge has to come first, because MakeSinks looks at the
 * request alone. With --init-db the run ends after the schema, before a sink is made.
 */
#include "publish/PublishCommand.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <mutex>

#include "platform/FileCalls.h"
#include "publish/MqttSink.h"
#include "publish/PostgresSink.h"
#include "publish/Publisher.h"

namespace ordevan::publish {

// CLI11 keeps references to the fields of `r` and fills them when the command line is parsed, so
// `r` must stay in place until then. An option that is not given leaves its optional empty, which
// is how WithSettings tells it from one that was.
CLI::App* AddPublishCommand(CLI::App& app, PublishRequest& r) {
  CLI::App* c = app.add_subcommand(
      "publish",
      "Follow record files and deliver every line to the plant's MQTT broker and PostgreSQL "
      "database, from a cursor kept beside each file; runs until stopped");
  // The front end's own options (--config, --station, ...) may follow the word too.
  c->fallthrough();
  c->add_option("--record", r.records,
                "a record file to follow (again for more); default: the configuration's record")
      ->type_name("FILE");
  c->add_option("--mqtt", r.mqtt, "the broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]")
      ->type_name("URL");
  c->add_option("--mqtt-topic-prefix", r.topicPrefix,
                "the topics' first levels: PREFIX/STATION/records and PREFIX/STATION/status "
                "(default ordevan)")
      ->type_name("PREFIX");
  c->add_option("--mqtt-client-id", r.clientId, "the MQTT client id (default: from the host and "
                                                 "the process)")
      ->type_name("ID");
  c->add_option("--mqtt-ca-file", r.caFile,
                "mqtts: the CA certificates the broker's certificate must verify against "
                "(default: the system's)")
      ->type_name("FILE");
  c->add_option("--mqtt-cert-file", r.certFile, "mqtts: the client certificate")->type_name("FILE");
  c->add_option("--mqtt-key-file", r.keyFile, "mqtts: the client certificate's key")->type_name("FILE");
  c->add_option("--mqtt-user", r.user, "the user name at the broker")->type_name("NAME");
  c->add_option("--mqtt-password-file", r.passwordFile,
                "the file, mode 0600, whose first line is that user's password (read once)")
      ->type_name("FILE");
  c->add_option("--database", r.database,
                "the database: a libpq connection string (\"host=db dbname=plant user=line3\", "
                "postgresql://...) or service=NAME; the password comes from libpq's password "
                "file, never from here")
      ->type_name("CONNINFO");
  c->add_flag("--init-db", r.initDb,
              "create the schema, tables and views in the database (or bring them up to date), "
              "then exit");
  c->add_flag("--drain", r.drain,
              "exit once everything in the files is delivered to every sink (a sink that is "
              "down is waited for)");
  return c;
}

// Settings are picked one by one, not as a group: with --mqtt on the command line and a user in
// the configuration, the given broker is used with the configured user. The record files are not
// merged here; RunPublish adds the configured one when none was given.
PublishRequest WithSettings(PublishRequest r, const Settings& settings) {
  auto pick = [](std::optional<std::string>& given, const std::optional<std::string>& configured) {
    if (!given) given = configured;
  };
  pick(r.mqtt, settings.mqtt);
  pick(r.topicPrefix, settings.mqttTopicPrefix);
  pick(r.clientId, settings.mqttClientId);
  pick(r.caFile, settings.mqttCaFile);
  pick(r.certFile, settings.mqttCertFile);
  pick(r.keyFile, settings.mqttKeyFile);
  pick(r.user, settings.mqttUser);
  pick(r.passwordFile, settings.mqttPasswordFile);
  pick(r.database, settings.database);
  return r;
}

std::vector<std::unique_ptr<Sink>> MakeSinks(const PublishRequest& r, const std::string& station,
                                             std::string& why, MqttSink** mqtt) {
  std::vector<std::unique_ptr<Sink>> sinks;
  // The request is merged already, so a broker setting that stands in the configuration without a
  // broker is refused here too.
  if (!r.mqtt && (r.topicPrefix || r.clientId || r.caFile || r.certFile || r.keyFile || r.user ||
                  r.passwordFile)) {
    why = "the MQTT settings need the broker: --mqtt URL";
    return {};
  }
  if (!r.mqtt && !r.database) {
    why = "nowhere to publish to: --mqtt URL, --database CONNINFO, or both";
    return {};
  }
  if (r.mqtt) {
    MqttSettings m;
    m.url = *r.mqtt;
    if (r.topicPrefix) m.topicPrefix = *r.topicPrefix;
    m.clientId = r.clientId.value_or("");
    m.caFile = r.caFile.value_or("");
    m.certFile = r.certFile.value_or("");
    m.keyFile = r.keyFile.value_or("");
    m.user = r.user.value_or("");
    m.passwordFile = r.passwordFile.value_or("");
    m.station = station;
    auto sink = MqttSink::Make(m, why);
    if (!sink) return {};
    // Only borrowed: the vector owns the sink, and moving the unique_ptr into it does not change
    // the sink's address.
    if (mqtt) *mqtt = sink.get();
    sinks.push_back(std::move(sink));
  }
  if (r.database) {
    auto sink = PostgresSink::Make(*r.database, why);
    if (!sink) return {};
    sinks.push_back(std::move(sink));
  }
  return sinks;
}

int RunPublish(PublishRequest r, const Settings& settings, std::atomic<bool>& stop) {
  r = WithSettings(std::move(r), settings);
  // Each sink's thread reports through `say`, so the lock keeps the lines whole. It is declared
  // before the publisher and so outlives it.
  std::mutex sayLock;
  const Report say = [&sayLock](const std::string& text) {
    std::lock_guard<std::mutex> lock(sayLock);
    std::cerr << "ordevan-cli publish: " << text << std::endl;
  };
  auto usage = [](const std::string& text) {
    std::cerr << "ordevan-cli publish: " << text << "\n";
    return 2;
  };
  // Needs neither record files nor a broker, so it comes before those are asked for.
  if (r.initDb) {
    if (!r.database) return usage("--init-db needs the database: --database CONNINFO");
    std::string why;
    if (!InitDatabase(*r.database, why)) {
      std::cerr << "ordevan-cli publish: " << why << "\n";
      return 1;
    }
    std::cout << "the ordevan schema is in place in the database" << std::endl;
    return 0;
  }
  if (r.records.empty() && settings.record) r.records.push_back(*settings.record);
  if (r.records.empty()) return usage("which record files? --record FILE (or record in the configuration)");
  std::string why;
  std::vector<std::unique_ptr<Sink>> sinks =
      MakeSinks(r, settings.station.value_or(platform::HostName()), why);
  if (sinks.empty()) return usage(why);
  PublisherOptions options;
  options.files = r.records;
  options.drain = r.drain;
  Publisher publisher(std::move(sinks), options, say);
  const bool caughtUp = publisher.Run(stop);
  // Run also returns true when it was stopped, so `stop` is looked at as well before full delivery
  // is claimed.
  if (r.drain && caughtUp && !stop.load()) say("every record is delivered");
  return 0;
}

}  // namespace ordevan::publish
