(define (domain blocksworld)
  (:requirements :strips :negative-preconditions :derived-predicates :existential-preconditions)
  (:predicates (on ?x ?y) (ontable ?x) (clear ?x) (handempty) (holding ?x)
               (block ?x) (above ?x ?y))
  (:derived (above ?x ?y) (on ?x ?y))
  (:derived (above ?x ?y) (exists (?z) (and (on ?x ?z) (above ?z ?y))))
  (:action pick-up
    :parameters (?x)
    :precondition (and (block ?x) (clear ?x) (ontable ?x) (handempty))
    :effect (and (not (ontable ?x)) (not (clear ?x)) (not (handempty)) (holding ?x)))
  (:action put-down
    :parameters (?x)
    :precondition (and (block ?x) (holding ?x))
    :effect (and (not (holding ?x)) (clear ?x) (handempty) (ontable ?x)))
  (:action stack
    :parameters (?x ?y)
    :precondition (and (block ?x) (block ?y) (holding ?x) (clear ?y))
    :effect (and (not (holding ?x)) (not (clear ?y)) (clear ?x) (handempty) (on ?x ?y)))
  (:action unstack
    :parameters (?x ?y)
    :precondition (and (block ?x) (block ?y) (on ?x ?y) (clear ?x) (handempty))
    :effect (and (holding ?x) (clear ?y) (not (clear ?x)) (not (handempty)) (not (on ?x ?y)))))
