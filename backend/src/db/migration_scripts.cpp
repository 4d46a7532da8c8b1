// The schema, as the four migrations build it.
#include "db/migrations.hpp"

namespace moriv::db {

namespace {

// Creates the first set of tables with plain CREATE, so running it over a schema that already has
// them fails and is rolled back. The foreign keys, where the connection enforces them, make two
// kinds of link. Deleting a project deletes its sessions, history, conversations and git cache,
// and the messages through their conversations. Deleting a session keeps its history and
// conversations and sets their session_id to NULL. A database that has recorded version 1 does not
// run this text again, so a schema change belongs in a new migration.
constexpr std::string_view kInitialSchema = R"sql(
-- Projects: one row per folder the user has opened
CREATE TABLE projects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    path TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL,
    last_opened INTEGER NOT NULL,
    open_count INTEGER DEFAULT 1,
    default_cli TEXT,
    settings TEXT
);
CREATE INDEX idx_projects_last_opened ON projects(last_opened DESC);

-- Terminal sessions: saved tabs, restored when the project opens again
CREATE TABLE terminal_sessions (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    command TEXT,
    cwd TEXT,
    sort_order INTEGER DEFAULT 0,
    created_at INTEGER NOT NULL,
    closed_at INTEGER,
    is_active INTEGER DEFAULT 1
);
CREATE INDEX idx_sessions_project ON terminal_sessions(project_id, is_active);

-- Command history: searchable across all sessions
CREATE TABLE command_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    session_id TEXT REFERENCES terminal_sessions(id) ON DELETE SET NULL,
    command TEXT NOT NULL,
    cli_name TEXT,
    exit_code INTEGER,
    duration_ms INTEGER,
    timestamp INTEGER NOT NULL
);
CREATE INDEX idx_history_project ON command_history(project_id, timestamp DESC);
CREATE INDEX idx_history_command ON command_history(command);

-- CLI profiles: saved launch configurations per assistant
CREATE TABLE cli_profiles (
    id TEXT PRIMARY KEY,
    cli_name TEXT NOT NULL,
    profile_name TEXT NOT NULL,
    config TEXT NOT NULL,
    is_default INTEGER DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_cli_profiles_unique ON cli_profiles(cli_name, profile_name);

-- Snippets: saved prompts and commands
CREATE TABLE snippets (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    cli_name TEXT,
    tags TEXT,
    usage_count INTEGER DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_snippets_usage ON snippets(usage_count DESC);

-- AI conversations
CREATE TABLE ai_conversations (
    id TEXT PRIMARY KEY,
    project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
    session_id TEXT REFERENCES terminal_sessions(id) ON DELETE SET NULL,
    cli_name TEXT NOT NULL,
    title TEXT,
    started_at INTEGER NOT NULL,
    ended_at INTEGER,
    message_count INTEGER DEFAULT 0,
    summary TEXT
);
CREATE INDEX idx_conversations_project ON ai_conversations(project_id, started_at DESC);

-- AI messages
CREATE TABLE ai_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    conversation_id TEXT NOT NULL REFERENCES ai_conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    tokens_used INTEGER,
    cost_usd REAL,
    timestamp INTEGER NOT NULL
);
CREATE INDEX idx_messages_conversation ON ai_messages(conversation_id, timestamp);

-- Git cache
CREATE TABLE git_cache (
    project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
    branch TEXT,
    commit_hash TEXT,
    status_json TEXT,
    stats_json TEXT,
    updated_at INTEGER NOT NULL
);

-- Settings: user preferences as key and value
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
)sql";

// Existing profiles get NULL in the new column and so become global. A unique index treats NULLs
// as different from each other, so with a bare project_id two global rows ('claude', 'work', NULL)
// would both be accepted; COALESCE turns both into '__global__' and the second is refused. The old
// index must go first because its name is reused, and because it would still stop two projects
// from using the same profile name. Old rows cannot clash, as that index already kept their name
// pairs unique.
constexpr std::string_view kLaunchConfigsProjectId = R"sql(
-- Launch configurations: global (project_id NULL) or bound to one project
ALTER TABLE cli_profiles ADD COLUMN project_id TEXT REFERENCES projects(id) ON DELETE CASCADE;
DROP INDEX IF EXISTS idx_cli_profiles_unique;
CREATE UNIQUE INDEX idx_cli_profiles_unique
    ON cli_profiles(cli_name, profile_name, COALESCE(project_id, '__global__'));
)sql";

// Deleting a connection also deletes its forwards where foreign keys are enforced. Neither table
// has a unique rule beyond its id, so two connections may share a host and two forwards may name
// the same local port.
constexpr std::string_view kSshConnections = R"sql(
-- SSH connections: saved settings, never a password
CREATE TABLE ssh_connections (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    host TEXT NOT NULL,
    port INTEGER NOT NULL DEFAULT 22,
    username TEXT NOT NULL,
    auth_method TEXT NOT NULL DEFAULT 'key',
    private_key_path TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    last_connected INTEGER,
    connect_count INTEGER NOT NULL DEFAULT 0
);

-- SSH port forwards: rules kept per connection
CREATE TABLE ssh_port_forwards (
    id TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL REFERENCES ssh_connections(id) ON DELETE CASCADE,
    local_port INTEGER NOT NULL,
    remote_host TEXT NOT NULL DEFAULT 'localhost',
    remote_port INTEGER NOT NULL,
    auto_start INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
)sql";

// Here project_id is a plain column with no foreign key, so deleting a project does not remove its
// messages through the schema. The values listed for role and provider are not checked by SQLite.
// The index serves reading one project's messages in time order.
constexpr std::string_view kChatMessages = R"sql(
-- Chat messages: cached conversation per project
CREATE TABLE chat_messages (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL,
    role TEXT NOT NULL,              -- 'user' or 'assistant'
    content TEXT NOT NULL,
    provider TEXT NOT NULL,          -- 'claude', 'gemini', 'codex'
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_chat_messages_project ON chat_messages(project_id, created_at);
)sql";

// Keep the versions rising and add new entries at the end: run_migrations walks the list as it
// stands and compares with the highest recorded version. If 5 stood before 4 and 4 failed, the
// next start would read 5 as the highest and skip 4 for good.
constexpr Migration kMigrations[] = {
    {1, "initial_schema", kInitialSchema},
    {2, "launch_configs_project_id", kLaunchConfigsProjectId},
    {3, "ssh_connections", kSshConnections},
    {4, "chat_messages", kChatMessages},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run of the program.
std::span<const Migration> migrations() { return kMigrations; }

}  // namespace moriv::db
