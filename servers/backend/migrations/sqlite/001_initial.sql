-- Accounts, activation codes, the mail outbox, sessions and login throttling; tournaments,
-- their rounds, the players' entries, games and payments. Times are seconds since 1970 (UTC).
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  dni INTEGER NOT NULL DEFAULT 0,
  country TEXT NOT NULL DEFAULT '',
  province TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  street TEXT NOT NULL DEFAULT '',
  address_number INTEGER NOT NULL DEFAULT 0,
  phone TEXT NOT NULL DEFAULT '',
  birth_ticks INTEGER NOT NULL DEFAULT 0,
  gender TEXT NOT NULL DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1,
  nick TEXT NOT NULL DEFAULT '',
  avatar INTEGER NOT NULL DEFAULT 0,
  played_games INTEGER NOT NULL DEFAULT 0,
  victories INTEGER NOT NULL DEFAULT 0,
  is_admin INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE activation_codes (
  email TEXT PRIMARY KEY,
  code TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE outbox (
  id INTEGER PRIMARY KEY,
  recipient TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  sent_at INTEGER,
  attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT NOT NULL DEFAULT ''
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  expires_at INTEGER NOT NULL
);
CREATE TABLE throttle_events (
  id INTEGER PRIMARY KEY,
  subject TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX throttle_events_subject ON throttle_events(subject, at);
CREATE TABLE tournaments (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  prize TEXT NOT NULL DEFAULT '',
  max_players INTEGER NOT NULL,
  registration_cost REAL NOT NULL DEFAULT 0,
  flor INTEGER NOT NULL DEFAULT 0,
  points_per_game REAL NOT NULL DEFAULT 30,
  registration_start INTEGER NOT NULL,
  registration_end INTEGER NOT NULL,
  start_date INTEGER NOT NULL,
  end_date INTEGER NOT NULL DEFAULT 0,
  round_seconds INTEGER NOT NULL,
  state INTEGER NOT NULL DEFAULT 0,
  current_round INTEGER NOT NULL DEFAULT 0,
  stage INTEGER NOT NULL DEFAULT 0,
  round_ends_at INTEGER NOT NULL DEFAULT 0,
  winner_id INTEGER REFERENCES users(id),
  total_games INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE rounds (
  id INTEGER PRIMARY KEY,
  tournament_id INTEGER NOT NULL REFERENCES tournaments(id),
  stage INTEGER NOT NULL,
  number INTEGER NOT NULL,
  start_at INTEGER NOT NULL,
  end_at INTEGER NOT NULL
);
CREATE INDEX rounds_tournament ON rounds(tournament_id, stage, number);
CREATE TABLE entries (
  id INTEGER PRIMARY KEY,
  tournament_id INTEGER NOT NULL REFERENCES tournaments(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  state INTEGER NOT NULL,
  round INTEGER NOT NULL DEFAULT 0,
  has_played INTEGER NOT NULL DEFAULT 0,
  has_searched INTEGER NOT NULL DEFAULT 0,
  opponent_id INTEGER,
  game_id INTEGER,
  UNIQUE (tournament_id, user_id)
);
CREATE INDEX entries_user ON entries(user_id);
CREATE TABLE games (
  id INTEGER PRIMARY KEY,
  tournament_id INTEGER NOT NULL REFERENCES tournaments(id),
  round INTEGER NOT NULL,
  sub_tournament INTEGER NOT NULL,
  player_a INTEGER NOT NULL REFERENCES users(id),
  player_b INTEGER NOT NULL REFERENCES users(id),
  winner_id INTEGER REFERENCES users(id),
  nobody_won INTEGER NOT NULL DEFAULT 0,
  started_at INTEGER NOT NULL,
  ended_at INTEGER
);
CREATE TABLE payments (
  id INTEGER PRIMARY KEY,
  tournament_id INTEGER NOT NULL REFERENCES tournaments(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  amount REAL NOT NULL,
  reference TEXT NOT NULL,
  paid_at INTEGER NOT NULL,
  UNIQUE (tournament_id, user_id)
);
