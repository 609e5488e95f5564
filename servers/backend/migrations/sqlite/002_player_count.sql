-- The number of players enrolled, kept with the tournament: the list answers it for every
-- tournament, and counting entries on each request is what made the list slow.
ALTER TABLE tournaments ADD COLUMN player_count INTEGER NOT NULL DEFAULT 0;
UPDATE tournaments SET player_count = (SELECT COUNT(*) FROM entries e WHERE e.tournament_id = tournaments.id);
