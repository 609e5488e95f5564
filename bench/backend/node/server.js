// The peer of the benchmark: the same two requests (tournament list, player states) served by
// Node's express with better-sqlite3 over the same SQLite file, answering the same JSON.
// Usage: node server.js DATABASE PORT
'use strict';
const crypto = require('crypto');
const express = require('express');
const Database = require('better-sqlite3');

const [databasePath, port] = process.argv.slice(2);
const db = new Database(databasePath, { readonly: true });
const TICKS_EPOCH = 621355968000000000n;
const ticks = (seconds) => (seconds > 0 ? Number(TICKS_EPOCH + BigInt(seconds) * 10000000n) : 0);

const TOURNAMENT = `SELECT t.*, t.player_count AS players FROM tournaments t`;
const userByEmail = db.prepare(`SELECT id FROM users WHERE email = ?`);
const available = db.prepare(`${TOURNAMENT} WHERE t.state = 0 AND t.registration_start <= ? AND
  t.registration_end > ? AND t.player_count < t.max_players AND NOT EXISTS (SELECT 1 FROM entries e
  WHERE e.tournament_id = t.id AND e.user_id = ?) ORDER BY t.start_date, t.id`);
const tournamentById = db.prepare(`${TOURNAMENT} WHERE t.id = ?`);
const roundsBetween = db.prepare(`SELECT tournament_id, id, stage, number, start_at, end_at FROM rounds
  WHERE tournament_id BETWEEN ? AND ? ORDER BY tournament_id, stage, number`);
const session = db.prepare(`SELECT u.* FROM node_sessions s JOIN users u ON u.id = s.user_id
  WHERE s.token_hash = ?`);
const entriesOf = db.prepare(`SELECT * FROM entries WHERE user_id = ? ORDER BY tournament_id`);
const userById = db.prepare(`SELECT * FROM users WHERE id = ?`);

const emptyUser = () => user({ id: 0, email: '', name: '', dni: 0, country: '', province: '', city: '',
  street: '', address_number: 0, phone: '', gender: '', is_active: 0, nick: '', avatar: 0,
  played_games: 0, victories: 0 });
function user(u) {
  return { Id: u.id, Email: u.email, Password: '', Name: u.name, DNI: u.dni,
    ContactInformation: { Id: 0, Country: u.country, Province: u.province, City: u.city,
      Street: u.street, AddressNumber: u.address_number, PhoneNumber: u.phone },
    Gender: u.gender, IsActive: !!u.is_active, ActivationCode: '', Nick: u.nick, Avatar: u.avatar,
    CantPlayedGames: u.played_games, CantVictories: u.victories };
}
const round = (id, number, start, end) => ({ Id: id, Number: number, StartDate: ticks(start),
  EndDate: ticks(end), StartHour: ticks(start), EndHour: ticks(end) });

function tournamentDTOs(list) {
  if (list.length === 0) return [];
  const ids = list.map((t) => t.id);
  const rounds = new Map();
  for (const r of roundsBetween.all(Math.min(...ids), Math.max(...ids))) {
    if (!rounds.has(r.tournament_id)) rounds.set(r.tournament_id, []);
    rounds.get(r.tournament_id).push(r);
  }
  return list.map((t) => {
    const dto = { Id: t.id, Name: t.name, Description: t.description, Prize: t.prize,
      MaxPlayers: t.max_players, CantPlayers: t.players, RegistrationCost: t.registration_cost,
      Flor: !!t.flor, PointsPerGame: t.points_per_game, TotalGamesPlayed: t.total_games,
      StartDate: ticks(t.start_date), EndDate: ticks(t.end_date),
      RegistrationStartDate: ticks(t.registration_start), RegistrationEndDate: ticks(t.registration_end),
      RoundsDuration: t.round_seconds / 3600,
      FirstRoundDTO: round(0, 0, t.start_date, t.start_date + t.round_seconds),
      WinnersTournamentDTO: { Id: t.id * 10 + 1, Name: 'Torneo Ganadores', RoundsDTO: [], Winner: emptyUser() },
      LosersTournamentDTO: { Id: t.id * 10 + 2, Name: 'Torneo 2da oportunidad', RoundsDTO: [], Winner: emptyUser() },
      FinalDTO: round(0, 0, 0, 0), Winner: emptyUser(), State: t.state, CurrentRound: t.current_round };
    for (const r of rounds.get(t.id) || []) {
      const wire = round(r.id, r.number, r.start_at, r.end_at);
      if (r.stage === 0) dto.FirstRoundDTO = wire;
      else if (r.stage === 1) dto.WinnersTournamentDTO.RoundsDTO.push(wire);
      else if (r.stage === 2) dto.LosersTournamentDTO.RoundsDTO.push(wire);
      else dto.FinalDTO = wire;
    }
    if (t.winner_id) dto.Winner = user(userById.get(t.winner_id));
    return dto;
  });
}

const ok = (payload) => ({ Status: { Value: 200, Name: 'OK', Description: 'OK' }, Payload: payload });
const app = express();
app.get('/truco/api/Services/GetAvailableTournaments/:email', (req, res) => {
  const now = Math.floor(Date.now() / 1000);
  const caller = userByEmail.get(req.params.email.toLowerCase());
  res.json(ok({ Tournaments: tournamentDTOs(available.all(now, now, caller ? caller.id : 0)) }));
});
app.get('/truco/api/Services/GetPlayerStates/:email', (req, res) => {
  const header = req.get('authorization') || '';
  const token = header.startsWith('Bearer ') ? header.slice(7).trim() : '';
  const caller = token ? session.get(crypto.createHash('sha256').update(token).digest('hex')) : undefined;
  if (!caller || caller.email !== req.params.email.toLowerCase()) {
    return res.json({ Status: { Value: 401, Name: 'UNAUTHORIZED', Description: 'Se necesita iniciar sesión' },
      Payload: { PlayerStates: [] } });
  }
  const entries = entriesOf.all(caller.id);
  const dtos = tournamentDTOs(entries.map((e) => tournamentById.get(e.tournament_id)));
  res.json(ok({ PlayerStates: entries.map((e, i) => ({ Id: e.id, User: user(caller), TournamentDTO: dtos[i],
    State: e.state, Round: e.round, HasPlayed: !!e.has_played, HasSearchedOpponent: !!e.has_searched })) }));
});
app.listen(Number(port), '127.0.0.1', () => console.log(`peer listening on ${port}`));
