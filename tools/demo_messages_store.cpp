#include "demo_messages_store.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "support/property_list_writer.h"
#include "support/sqlite_file.h"
#include "support/typedstream_writer.h"

namespace chatbloomed::demo {

namespace {

using support::Build;
using support::Insert;
using support::SqliteFile;

struct Seeds {
  std::uint64_t body, guid, shape;
  explicit Seeds(std::uint64_t seed)
      : body(mix64(seed ^ 0xB0D1)), guid(mix64(seed ^ 0x6017)), shape(mix64(seed ^ 0x5A4E)) {}
  std::uint64_t body_seed(std::uint32_t origin) const { return mix64(body + origin); }
  std::string message_guid(std::uint32_t origin) const {
    return uuid(mix64(guid + 2ull * origin), mix64(guid + 2ull * origin + 1));
  }
  // Real-shape stores keep some bodies only in attributedBody.
  bool body_only_archived(std::uint32_t origin) const { return mix64(shape + origin) % 100 < 45; }
};

std::int64_t later(std::int64_t date, std::int64_t seconds) {
  return date <= base::kNanosecondScale ? date + seconds : date + seconds * base::kNanosPerSecond;
}

// message_summary_info of a message the sender unsent: the parts retracted.
void unsent_summary(std::string& out) {
  out = fixture::property_list_bytes({{"rp", nlohmann::json::array({0})}}, fixture::PlistFormat::binary);
}

// message_summary_info of an edited message: each version of part 0 with
// when it was sent (seconds since 2001) and its archived body.
void edited_summary(std::int64_t sent, std::int64_t edited, std::string_view first, std::string_view last,
                    std::string& archive, std::string& out) {
  nlohmann::json versions = nlohmann::json::array();
  for (auto [date, text] : {std::pair{sent, first}, std::pair{edited, last}}) {
    support::write_typedstream(text, archive);
    versions.push_back({{"d", static_cast<double>(date)},
                        {"t", nlohmann::json::binary(std::vector<std::uint8_t>(archive.begin(), archive.end()))}});
  }
  const nlohmann::json root = {{"ec", {{"0", versions}}}, {"ep", nlohmann::json::array({0})}};
  out = fixture::property_list_bytes(root, fixture::PlistFormat::binary);
}

void write_handles(SqliteFile& db, const std::vector<Handle>& handles) {
  Insert insert(db.handle(),
                "INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id) VALUES (?1, ?2, 'us', ?3, ?4)");
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const Handle& h = handles[i];
    insert.integer(1, static_cast<std::int64_t>(i + 1)).text(2, h.id).text(3, h.service);
    // Phone handles keep the number as first seen, without the +1.
    if (h.id.rfind("+1", 0) == 0) {
      insert.text(4, std::string_view(h.id).substr(2));
    } else {
      insert.null(4);
    }
    insert.run();
  }
}

void write_chats(SqliteFile& db, Model& model) {
  Insert insert(db.handle(),
                "INSERT INTO chat (ROWID, guid, style, state, account_id, chat_identifier, service_name, room_name, "
                "account_login, display_name, group_id, original_group_id, successful_query, is_filtered) "
                "VALUES (?1, ?2, ?3, 3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, 1, ?11)");
  Insert member(db.handle(), "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)");
  std::string account_id = uuid(model.random());
  const auto& chats = model.chats();
  for (std::size_t i = 0; i < chats.size(); ++i) {
    const Chat& c = chats[i];
    const auto rowid = static_cast<std::int64_t>(i + 1);
    std::string login = c.service == "SMS" ? "P:" + model.my_phone() : "E:" + model.my_email();
    insert.integer(1, rowid).text(2, c.guid).integer(3, c.group ? 43 : 45).text(4, account_id).text(5, c.identifier);
    insert.text(6, c.service).text_or_null(7, c.room_name).text(8, login);
    // Unnamed groups keep an empty name; 1:1 chats have none at all.
    if (c.group) {
      insert.text(9, c.display_name);
    } else {
      insert.null(9);
    }
    insert.text_or_null(10, c.group_id).integer(11, c.filtered).run();
    for (int h : c.handles) member.integer(1, rowid).integer(2, h + 1).run();
  }
}

// The message insert; current Macs' stores also say what each row is (an
// event, a reaction with its emoji) and what became of it.
std::string message_insert(bool plain) {
  std::string sql =
      "INSERT INTO message (ROWID, guid, text, handle_id, service, account, account_guid, date, date_read, "
      "date_delivered, is_delivered, is_finished, is_from_me, is_read, is_sent, cache_roomnames, "
      "destination_caller_id, associated_message_guid, associated_message_type, attributedBody, "
      "cache_has_attachments, version, part_count";
  if (!plain) {
    sql +=
        ", item_type, group_action_type, other_handle, group_title, date_edited, message_summary_info, "
        "associated_message_emoji";
  }
  sql += ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1, 1, ?11, ?12, ?11, ?13, ?14, ?15, ?16, ?17, ?18, 10, 1";
  if (!plain) sql += ", ?19, ?20, ?21, ?22, ?23, ?24, ?25";
  return sql + ")";
}

// What every message row of one store shares: the user's accounts and the
// reused buffers of the bodies.
class MessageWriter {
 public:
  MessageWriter(SqliteFile& db, Model& model, const DemoOptions& options)
      : m_message(db.handle(), message_insert(options.plain).c_str()),
        m_join(db.handle(), "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)"),
        m_model(model),
        m_real_shape(options.real_shape),
        m_plain(options.plain),
        m_seeds(options.seed),
        m_imessage_account("E:" + model.my_email()),
        m_sms_account("P:" + model.my_phone()),
        m_imessage_guid(uuid(model.random())),
        m_sms_guid(uuid(model.random())),
        m_timing(mix64(options.seed ^ 0x7133)) {}

  void write(std::int64_t rowid, const Draft& d) {
    const Chat& chat = m_model.chats()[static_cast<std::size_t>(d.chat - 1)];
    const bool sms = chat.service == "SMS";
    m_guid = m_seeds.message_guid(d.origin);

    // Events and unsent messages keep no body at all.
    const bool bodiless = d.item_type != 0 || d.fate == Fate::unsent;
    bool text_in_column = true;
    std::string_view emoji;
    if (d.tapback == 1000) {
      m_body = "\uFFFC";  // the sticker, an attachment
      m_target_guid = "p:0/" + m_seeds.message_guid(d.target);
    } else if (d.tapback != 0) {
      if (d.tapback % 1000 == 6) emoji = m_plain ? "\U0001F525" : reaction_emoji(m_seeds.body_seed(d.origin));
      make_body(m_seeds.body_seed(d.target), d.kind, m_quoted);
      make_tapback_text(d.tapback, d.kind, m_quoted, m_body, emoji);
      m_target_guid = "p:0/" + m_seeds.message_guid(d.target);
    } else if (bodiless) {
      m_body.clear();
    } else {
      make_body(m_seeds.body_seed(d.origin), d.kind, m_body);
      text_in_column = !(m_real_shape && m_seeds.body_only_archived(d.origin));
    }

    Insert& message = m_message;
    message.integer(1, rowid).text(2, m_guid);
    if (text_in_column && !bodiless) {
      message.text(3, m_body);
    } else {
      message.null(3);
    }
    message.integer(4, d.handle).text(5, chat.service);
    message.text(6, sms ? m_sms_account : m_imessage_account).text(7, sms ? m_sms_guid : m_imessage_guid);
    message.integer(8, d.date);
    if (d.from_me) {
      message.integer(9, 0).integer(10, later(d.date, m_timing.between(1, 8)));
    } else {
      message.integer(9, later(d.date, m_timing.between(2, 3600))).integer(10, 0);
    }
    message.integer(11, d.from_me).integer(12, d.from_me ? 0 : 1);
    message.text_or_null(13, chat.room_name);
    message.text(14, sms ? m_model.my_phone() : m_model.my_email());
    if (d.tapback != 0) {
      message.text(15, m_target_guid).integer(16, d.tapback);
    } else {
      message.null(15).integer(16, 0);
    }
    if (m_real_shape && !bodiless) {
      support::write_typedstream(m_body, m_archive);
      message.blob(17, m_archive);
    } else {
      message.null(17);
    }
    const bool attachment = d.tapback == 1000 || (d.tapback == 0 && d.kind == BodyKind::attachment);
    message.integer(18, attachment ? 1 : 0);
    if (!m_plain) write_current_columns(d, chat, emoji);
    message.run();
    m_join.integer(1, d.chat).integer(2, rowid).integer(3, d.date).run();
  }

 private:
  // The columns only current stores fill: what kind of row it is, and what
  // became of a message after it was sent.
  void write_current_columns(const Draft& d, const Chat& chat, std::string_view emoji) {
    Insert& message = m_message;
    message.integer(19, d.item_type).integer(20, d.item_type == 1 ? d.group_action : 0);
    message.integer(21, d.item_type == 1 ? static_cast<std::int64_t>(d.target) : 0);
    message.text_or_null(22, d.item_type == 2 ? std::string_view(chat.display_name) : std::string_view());
    if (d.fate == Fate::kept || d.item_type != 0 || d.tapback != 0) {
      message.integer(23, 0).null(24);
    } else {
      const std::int64_t edited = later(d.date, m_timing.between(5, 600));
      message.integer(23, edited);
      if (d.fate == Fate::unsent) {
        unsent_summary(m_summary);
      } else {
        // The first version: another body, since replaced by the one kept.
        make_body(mix64(m_seeds.body_seed(d.origin)), d.kind, m_quoted);
        edited_summary(base::apple_date_seconds(d.date), base::apple_date_seconds(edited), m_quoted, m_body, m_archive,
                       m_summary);
      }
      message.blob(24, m_summary);
    }
    message.text_or_null(25, emoji);
  }

  Insert m_message, m_join;
  Model& m_model;
  const bool m_real_shape, m_plain;
  const Seeds m_seeds;
  const std::string m_imessage_account, m_sms_account, m_imessage_guid, m_sms_guid;
  Random m_timing;
  std::string m_body, m_quoted, m_archive, m_summary, m_guid, m_target_guid;
};

// Every table, row, index and trigger of a store holding `drafts`, inside
// one open transaction.
void fill_store(SqliteFile& db, Model& model, std::span<const Draft> drafts, const DemoOptions& options) {
  const support::SchemaParts schema = support::split_schema(support::kMessagesSchema);
  for (const std::string& sql : schema.tables) db.exec(sql);
  // The schema dump predates emoji reactions, which came with macOS 15 and
  // this column.
  if (!options.plain) db.exec("ALTER TABLE message ADD COLUMN associated_message_emoji TEXT");
  write_handles(db, model.handles());
  write_chats(db, model);
  {
    MessageWriter writer(db, model, options);
    for (std::size_t i = 0; i < drafts.size(); ++i) writer.write(static_cast<std::int64_t>(i + 1), drafts[i]);
  }
  for (const std::string& sql : schema.indexes) db.exec(sql);
  for (const std::string& sql : schema.triggers) db.exec(sql);
}

constexpr std::size_t kStaleStatisticsMessages = 2'000;

// The sqlite_stat1 rows that ANALYZE wrote when the store held only its
// oldest messages: made by building that early store aside (the same
// handles and chats, the first messages) and analysing it. The random
// draws of the early build are thrown away with it.
std::vector<std::array<std::string, 3>> early_statistics(const std::filesystem::path& path, const Model& model,
                                                         std::span<const Draft> drafts, const DemoOptions& options) {
  const std::filesystem::path early = path.string() + ".early";
  std::filesystem::remove(early);
  std::vector<std::array<std::string, 3>> rows;
  {
    Model copy = model;
    SqliteFile db(early, Build::bulk);
    db.exec("BEGIN");
    fill_store(db, copy, drafts.first(std::min(drafts.size(), kStaleStatisticsMessages)), options);
    db.exec("ANALYZE");
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT tbl, idx, stat FROM sqlite_stat1", -1, &raw, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("reading statistics: ") + sqlite3_errmsg(db.handle()));
    }
    std::unique_ptr<sqlite3_stmt, support::StmtFinalizer> stmt(raw);
    while (sqlite3_step(raw) == SQLITE_ROW) {
      auto column = [&](int i) {
        const unsigned char* text = sqlite3_column_text(raw, i);
        return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
      };
      rows.push_back({column(0), column(1), column(2)});
    }
  }
  std::filesystem::remove(early);
  return rows;
}

}  // namespace

void write_messages(const std::filesystem::path& path, Model& model, const std::vector<Draft>& drafts,
                    const DemoOptions& options) {
  std::vector<std::array<std::string, 3>> stale;
  if (options.statistics == Statistics::stale) stale = early_statistics(path, model, drafts, options);

  SqliteFile db(path, Build::bulk);
  db.exec("BEGIN");
  fill_store(db, model, drafts, options);
  switch (options.statistics) {
    case Statistics::fresh:
      // Stores analysed lately: the planner sees the store as it is.
      db.exec("ANALYZE");
      break;
    case Statistics::stale: {
      // ANALYZE of one empty table makes sqlite_stat1 cheaply; its rows
      // are then replaced by the early store's.
      db.exec("ANALYZE kvtable; DELETE FROM sqlite_stat1;");
      Insert insert(db.handle(), "INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES (?1, ?2, ?3)");
      for (const auto& [table, index, stat] : stale) {
        insert.text(1, table).text_or_null(2, index).text(3, stat).run();
      }
      break;
    }
    case Statistics::none:
      break;
  }
  db.exec("COMMIT");
  db.finish();
}

}  // namespace chatbloomed::demo
